// The lookup dialog: a name field, Find, and the list that the lookup's worker fills with the
// server's answer. It stays open for any number of lookups and refuses to close while an
// answer is being captured.
#include "ctl3d.h"
#include "dialogs.h"
#include "lookup.h"
#include "resource_ids.h"

static void ShowRetrievalInProgress(void) {
    MessageBoxA(BoxOwner(), "Retrieval still in progress.", "Status", MB_ICONINFORMATION);
}

static void OnFind(HWND dialog) {
    // A running lookup still reads QueryName and the socket: the new name must wait.
    if (RetrievalRunning) {
        ShowRetrievalInProgress();
        return;
    }
    GetDlgItemTextA(dialog, IDC_NAME, QueryName, sizeof QueryName);
    if (QueryName[0] == '\0') {
        ReportError(4, "ConnectDialogProc()");
        return;
    }
    StartLookup();
}

extern "C" INT_PTR CALLBACK ConnectDialogProc(HWND dialog, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
    if (IS_COLOR_MESSAGE(message)) {
        return (INT_PTR)Ctl3dCtlColorEx(message, wParam, lParam);
    }
    switch (message) {
        case WM_INITDIALOG:
            LookupDialog = dialog;
            CenterDialog(MainWindow, dialog);
            return TRUE;
        case WM_COMMAND:
            switch (wParam) {
                case IDCANCEL:
                    if (RetrievalIdle) {
                        // A connect still pending is given up with the dialog.
                        AbandonLookup();
                        EndDialog(dialog, 0);
                    } else {
                        ShowRetrievalInProgress();
                    }
                    break;
                case IDC_FIND:
                    OnFind(dialog);
                    break;
                case IDC_MAIL:
                    // Intended: Mail is not offered; error 8 shows "unknown error." under the
                    // caption "ConnectToSystem()".
                    ReportError(8, "ConnectToSystem()");
                    break;
                default:
                    break;
            }
            return FALSE;
        default:
            return FALSE;
    }
}
