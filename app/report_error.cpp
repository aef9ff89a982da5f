// The numbered error boxes: every failure the program notices is told to the user here.
#include <cstring>

#include "app.h"

static const char* ErrorText(int number) {
    switch (number) {
        case 1:
            return "cannot initialize WinSock stack.";
        case 2:
            return "cannot create a socket.";
        case 3:
            return "unknown host.";
        case 4:
            return "name not specified.";
        case 5:
            return "cannot create thread. Search failed.";
        case 6:
            return "cannot open file.";
        default:
            return "unknown error.";
    }
}

HWND BoxOwner(void) {
    // A box over the open lookup dialog must be the dialog's own, so that the dialog is disabled
    // while it is up: owned by the main window, which the dialog has already disabled, the box
    // would leave the dialog taking input under it. A box shown by the worker belongs to the
    // worker's thread and still disables the dialog of the main thread.
    HWND dialog = LookupDialog;
    if (dialog != NULL && IsWindow(dialog)) {
        return dialog;
    }
    return MainWindow;
}

void ReportError(int number, const char* caption) {
    char text[BUFFER_SIZE];

    wsprintfA(text, "Error #%d: ", number);
    strcat(text, ErrorText(number));
    MessageBoxA(BoxOwner(), text, caption, MB_OK);
}
