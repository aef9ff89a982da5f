// The program's two modal dialogs, opened from the main window's menu, and the centring that
// both use.
#ifndef QUORVEL_DIALOGS_H
#define QUORVEL_DIALOGS_H

#include "app.h"

extern "C" INT_PTR CALLBACK ConnectDialogProc(HWND dialog, UINT message, WPARAM wParam,
                                              LPARAM lParam);
extern "C" INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam,
                                            LPARAM lParam);

// Moves `dialog` so that its centre lies on the centre of `owner`, keeping its size.
void CenterDialog(HWND owner, HWND dialog);

// Whether `message` is one of the colour messages that the 3-D library answers.
#define IS_COLOR_MESSAGE(message) ((message) >= WM_CTLCOLORMSGBOX && (message) <= WM_CTLCOLORSTATIC)

#endif  // QUORVEL_DIALOGS_H
