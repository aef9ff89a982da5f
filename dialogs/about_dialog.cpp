// The About box, which names the program. Only its OK button (or Enter) closes it.
#include "ctl3d.h"
#include "dialogs.h"

extern "C" INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
    if (IS_COLOR_MESSAGE(message)) {
        return (INT_PTR)Ctl3dCtlColorEx(message, wParam, lParam);
    }
    switch (message) {
        case WM_INITDIALOG:
            CenterDialog(MainWindow, dialog);
            return TRUE;
        case WM_COMMAND:
            if (wParam == IDOK) {
                EndDialog(dialog, IDOK);
            }
            return FALSE;
        default:
            return FALSE;
    }
}
