// The lookup engine: one WHOIS lookup at a time against the server built into the program.
// The main thread starts it (Find) and handles the socket notifications; a worker thread sends
// the query, captures the answer into the response file and lists it in the lookup dialog.
#ifndef QUORVEL_LOOKUP_H
#define QUORVEL_LOOKUP_H

#include <cstdio>

#include "app.h"

#define WHOIS_PORT 43
#define RESPONSE_FILE "whois"

// The lookup server: the directory server for Internet domain registrations.
extern const char WhoisServerHost[];

// The lookup dialog that the running worker lists into: LookupDialog as it was when the
// connection was made, so that a dialog opened later never receives an earlier answer.
extern HWND RetrievalDialog;

// If no byte arrives for this long while capturing, the capture ends as at a close.
#define SILENCE_LIMIT_MS 60000

// The start sequence of Find, run once QueryName holds a non-empty name: socket,
// notifications, RetrievalIdle, and the connect to the built-in server. Returns 0 when the
// connect has been started, 1 otherwise (the failure has been reported, or a lookup is running).
int StartLookup(void);
// Resolves `host` (blocking) and starts the non-blocking connect of QuerySocket to `port`.
// Returns 0 when the connect has been started, 1 when the host cannot be resolved.
int ConnectToSystem(const char* host, int port);
// WM_SOCKETNOTIFY at the main window.
void HandleSocketNotify(WPARAM wParam, LPARAM lParam);
// Starts the worker of a connected lookup. Always returns 0.
int StartRetrieval(void);
// The worker: empties the list, sends the query, captures, lists, deletes the file.
DWORD WINAPI RetrievalThread(LPVOID parameter);
// True from the connect notification until the worker has listed the answer and ended.
BOOL LookupInProgress(void);

// Captures everything the server sends on `socketHandle` into `fileName`, until the server
// closes the connection. Returns 0 after a capture, 1 when the file cannot be created.
int ReceiveToFile(SOCKET socketHandle, const char* fileName);
// Appends every line of `fileName` to the list `listId` of the lookup dialog.
void DumpFileIntoListBox(int listId, const char* fileName);
// Reads the next line of `file` into `buffer` (at most size - 1 bytes) and strips its line
// end. FALSE at the end of the file when nothing more could be read.
BOOL ReadTrimmedLine(char* buffer, int size, FILE* file);
// Removes every entry of the list `listId` of the lookup dialog.
void ClearListBox(int listId);

#endif  // QUORVEL_LOOKUP_H
