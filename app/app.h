// Quorvel's chief header: the process-wide state that the main window, the lookup engine and
// the dialogs share, and the routines of the application shell.
#ifndef QUORVEL_APP_H
#define QUORVEL_APP_H

#include <atomic>

#include <windows.h>
#include <winsock.h>

#define APP_TITLE "Pelmar Quorvel v1.0"
#define BUFFER_SIZE 1024

// The main window: owner of both dialogs and of the message boxes shown while the lookup
// dialog is closed, and the target of the socket notifications.
extern HWND MainWindow;
// The module instance, for loading the dialogs and the icon.
extern HINSTANCE AppInstance;
// The lookup dialog (set when it initialises, not cleared when it closes: IsWindow tells
// whether it is still open). Atomic because the worker reads it, through BoxOwner, while the
// main thread may be opening a new dialog.
extern std::atomic<HWND> LookupDialog;
// The name being looked up: at most 1023 characters and a terminating zero.
extern char QueryName[BUFFER_SIZE];
// The socket of the current lookup, INVALID_SOCKET when there is none. Atomic because the
// worker clears it after closing the socket while the main thread may look at it for a late
// notification.
extern std::atomic<SOCKET> QuerySocket;
// Address and port of the lookup server.
extern struct sockaddr_in ServerAddress;
// The program's own flag of a lookup's connection, kept as it has always been: true from the
// start (and again from each start sequence) until the connect notification, and true again
// once the close notification has come or the capture has ended. It does not say that nothing
// is being captured: the close notification sets it while the worker may still be reading what
// arrived before the close. The capture reads it as "the close was notified", and the lookup
// dialog uses it as its close gate (it refuses to close while the flag is false).
extern std::atomic<bool> RetrievalIdle;
// True from the connect notification until the worker has listed the answer and ended: set
// by the main thread before the worker starts, cleared by the worker as its last step. While
// it is set, Find starts nothing.
extern std::atomic<bool> RetrievalRunning;
// The lookup dialog that the running worker lists into: LookupDialog as it was when the
// connection was made, so that a dialog opened later never receives an earlier answer.
extern HWND RetrievalDialog;

// The window that owns the program's message boxes: the lookup dialog while it is open, else
// the main window. Safe to call from the worker.
HWND BoxOwner(void);
// Shows the numbered error box, owned by BoxOwner(), with `caption` as its title.
void ReportError(int number, const char* caption);

extern "C" LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

#endif  // QUORVEL_APP_H
