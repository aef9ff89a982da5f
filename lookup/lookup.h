// The lookup engine: one WHOIS lookup at a time against the server built into the program.
// The main thread starts it (Find) and handles the socket notifications; a worker thread sends
// the query, captures the answer into the response file and lists it in the lookup dialog.
#ifndef QUORVEL_LOOKUP_H
#define QUORVEL_LOOKUP_H

#include <cstdio>

#include "app.h"

#define WHOIS_PORT 43
// The scratch file of a lookup is a new file in the user's temporary folder whose name starts
// with this.
#define SCRATCH_PREFIX "who"

// The lookup server: the directory server for Internet domain registrations.
extern const char WhoisServerHost[];

// The bounds of a capture, whatever the server does: it ends when no byte has arrived for
// SILENCE_LIMIT_MS, when it has lasted CAPTURE_TIME_LIMIT_MS, or when the answer passes
// CaptureSizeLimit bytes (CAPTURE_SIZE_LIMIT; tests make it smaller).
#define SILENCE_LIMIT_MS 60000
#define CAPTURE_TIME_LIMIT_MS (5 * 60 * 1000)
#define CAPTURE_SIZE_LIMIT (256UL * 1024 * 1024)
extern unsigned long CaptureSizeLimit;

// How a capture ended: ReceiveToFile's result. Only CAPTURE_COMPLETE is a whole answer.
#define CAPTURE_COMPLETE 0      // the server closed the connection in order
#define CAPTURE_NO_FILE 1       // the file could not be opened: nothing was received
#define CAPTURE_RESET 2         // the server reset the connection
#define CAPTURE_BROKEN 3        // the connection failed in another way
#define CAPTURE_SILENT 4        // the silence bound
#define CAPTURE_TOO_LONG 5      // the time bound
#define CAPTURE_TOO_LARGE 6     // the size bound: the first CaptureSizeLimit bytes are kept
#define CAPTURE_WRITE_FAILED 7  // the file could not take more (disk full, size limit)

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
// Gives up a lookup that is still connecting (its socket is closed, so no worker will start
// for it); does nothing once the connection has been made. For a dialog that closes.
void AbandonLookup(void);

// Captures everything the server sends on `socketHandle` into `fileName`, until the server
// closes the connection or a bound is reached. Returns how it ended: CAPTURE_COMPLETE (0)
// after a whole answer, CAPTURE_NO_FILE (1) when the file cannot be opened, else the reason
// the answer may be incomplete.
int ReceiveToFile(SOCKET socketHandle, const char* fileName);
// Tells the user, in a box of its own after the listing, that the answer may be incomplete
// and why (`end` is a result of ReceiveToFile other than CAPTURE_COMPLETE).
void ReportIncompleteAnswer(int end);
// Appends every line of `fileName` to the list `listId` of the lookup dialog.
void DumpFileIntoListBox(int listId, const char* fileName);
// Reads the next line of `file` into `buffer` (at most size - 1 bytes) and strips its line
// end. FALSE at the end of the file when nothing more could be read.
BOOL ReadTrimmedLine(char* buffer, int size, FILE* file);
// Removes every entry of the list `listId` of the lookup dialog.
void ClearListBox(int listId);
// Removes every entry of the list `listId` of `dialog` and its sideways extent, as ClearListBox
// does for the dialog of the retrieval.
void EmptyAnswerList(HWND dialog, int listId);

#endif  // QUORVEL_LOOKUP_H
