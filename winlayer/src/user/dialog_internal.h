// The dialog manager's internal face, shared with the message boxes: a message box is a window
// of the dialog class whose controls are created by hand rather than from a template, and it
// runs the same modal loop as DialogBoxParamA.
#ifndef WINLAYER_DIALOG_INTERNAL_H
#define WINLAYER_DIALOG_INTERNAL_H

#include <windows.h>

#include <functional>

namespace winlayer {

// The dialog class, "#32770".
constexpr const char* kDialogClassName = "#32770";

// Starts the manager's bookkeeping for `dlg`, a window of the dialog class. `defaultId` is the
// command of its default push button (0 for none).
void BeginDialog(HWND dlg, int defaultId);

// Adds `control`, a child of `dlg`, at the end of the dialog's tab order.
void AddDialogControl(HWND dlg, HWND control);

// Moves the keyboard focus to `control` as Tab does: an edit gets its text selected, and a push
// button taking the focus takes the default look.
void SetDialogFocus(HWND dlg, HWND control);

// Runs `dlg` modally on the calling thread: disables `owner` (when it is enabled), shows and
// activates the dialog, runs the modal loop until EndDialog, then re-enables the owner,
// activates `activateAfter` (when it is still an enabled window) and destroys the dialog.
// `onShown` runs once the dialog is up, before the loop starts. Returns the EndDialog result;
// 0 when the loop ended on WM_QUIT, which is posted again.
INT_PTR RunModalDialog(HWND dlg, HWND owner, HWND activateAfter,
                       const std::function<void()>& onShown);

// Rounds value * 1 / divisor to the nearest integer, halves away from zero (as MulDiv does).
int DivideRounded(int value, int divisor);

}  // namespace winlayer

#endif  // WINLAYER_DIALOG_INTERNAL_H
