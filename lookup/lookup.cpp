// The road of one lookup on the main thread: the start sequence of Find, the resolution of the
// server and the non-blocking connect, the socket notifications, and the start of the worker.
#include <cstring>

#include "lookup.h"
#include "resource_ids.h"

const char WhoisServerHost[] = "whois.internic.net";

// Closes the socket of a lookup that never reached its worker (no connection, or one that is
// being given up for a new Find). Notifications already posted for it name a socket that is no
// longer QuerySocket, so they change nothing.
static void AbandonSocket(void) {
    SOCKET socketHandle = QuerySocket;
    if (socketHandle != INVALID_SOCKET) {
        closesocket(socketHandle);
        QuerySocket = INVALID_SOCKET;
    }
}

void AbandonLookup(void) {
    if (!RetrievalRunning) {
        AbandonSocket();
    }
}

int StartLookup(void) {
    if (RetrievalRunning) {
        return 1;
    }
    // A lookup still connecting is given up: the new name starts over.
    AbandonSocket();

    QuerySocket = socket(AF_INET, SOCK_STREAM, 0);
    if (QuerySocket == INVALID_SOCKET) {
        // "WinMain()" is intended: each place that reports passes a fixed caption of its own.
        ReportError(2, "WinMain()");
        return 1;
    }
    // Its result is not examined: without notifications the lookup simply never connects.
    WSAAsyncSelect(QuerySocket, MainWindow, WM_SOCKETNOTIFY, FD_READ | FD_CONNECT | FD_CLOSE);
    RetrievalIdle = true;
    if (ConnectToSystem(WhoisServerHost, WHOIS_PORT) != 0) {
        // Intended: after ConnectToSystem's own error 3, a name that cannot be resolved shows a
        // second error 3 box, this one captioned "Connect()".
        ReportError(3, "Connect()");
        AbandonSocket();
        return 1;
    }
    return 0;
}

int ConnectToSystem(const char* host, int port) {
    ServerAddress.sin_family = AF_INET;
    struct hostent* hostEntry = gethostbyname(host);
    if (hostEntry == NULL) {
        // The first of the two error 3 boxes of a name that cannot be resolved (intended).
        ReportError(3, "ConnectToSystem()");
        return 1;
    }
    memcpy(&ServerAddress.sin_addr, hostEntry->h_addr_list[0], hostEntry->h_length);
    ServerAddress.sin_port = htons((u_short)port);
    // On the non-blocking socket this normally fails with WSAEWOULDBLOCK; the outcome arrives
    // as the connect notification.
    connect(QuerySocket, (struct sockaddr*)&ServerAddress, sizeof ServerAddress);
    return 0;
}

void HandleSocketNotify(WPARAM wParam, LPARAM lParam) {
    SOCKET current = QuerySocket;
    if (current == INVALID_SOCKET || (SOCKET)wParam != current) {
        return;  // a late notification of a socket that is already closed
    }
    // Compared as a whole: only events whose error half is zero match.
    switch ((DWORD)lParam) {
        case FD_CONNECT:
            if (!IsWindow(LookupDialog)) {
                // The dialog has gone: nobody would see the answer.
                AbandonSocket();
            } else if (!RetrievalRunning) {
                RetrievalIdle = false;
                StartRetrieval();
            }
            break;
        case FD_CLOSE:
            // "The close was notified": the worker may still be reading what came before it.
            RetrievalIdle = true;
            break;
        default:
            if (WSAGETSELECTEVENT(lParam) == FD_CONNECT) {
                // The server refused or could not be reached: no worker, nothing to report; the
                // socket is closed so that the next Find starts clean. The list is emptied, so
                // that the last answer is not left showing under another name.
                EmptyAnswerList(LookupDialog, IDC_INFOLIST);
                AbandonSocket();
            }
            break;
    }
}

int StartRetrieval(void) {
    DWORD threadId;

    RetrievalRunning = true;
    RetrievalDialog = LookupDialog;
    // The handle is not kept: nobody waits for the worker.
    HANDLE thread = CreateThread(NULL, 0, RetrievalThread, NULL, 0, &threadId);
    if (thread == NULL) {
        ReportError(5, "CreateThread()");
        closesocket(QuerySocket);
        QuerySocket = INVALID_SOCKET;
        RetrievalIdle = true;
        RetrievalRunning = false;
    }
    return 0;
}

// Sends the whole query line. The socket is non-blocking, so a line that does not fit the
// socket's buffer at once is sent in parts as room appears.
static void SendQueryLine(SOCKET socketHandle, const char* line, int length) {
    int sent = 0;
    while (sent < length) {
        int count = send(socketHandle, line + sent, length - sent, 0);
        if (count > 0) {
            sent += count;
            continue;
        }
        if (count == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK) {
            return;  // not noticed further: the capture ends when the server closes
        }
        fd_set writable;
        struct timeval bound = {1, 0};
        FD_ZERO(&writable);
        FD_SET(socketHandle, &writable);
        if (select(0, NULL, &writable, NULL, &bound) <= 0) {
            return;
        }
    }
}

// Makes the scratch file of a lookup: a new, empty file of the user's own in the temporary
// folder, never a file of the working folder. Returns 0 with its name in `name` (MAX_PATH
// bytes), 1 when there is none.
static int CreateScratchFile(char* name) {
    char folder[MAX_PATH];

    DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length >= sizeof folder) {
        return 1;
    }
    return GetTempFileNameA(folder, SCRATCH_PREFIX, 0, name) == 0 ? 1 : 0;
}

// The end of a lookup whose capture is over: the socket is closed and the dialog may close.
static void EndCapture(void) {
    RetrievalIdle = true;
    closesocket(QuerySocket);
    QuerySocket = INVALID_SOCKET;
}

DWORD WINAPI RetrievalThread(LPVOID) {
    // Room for the longest name, CR, LF and the terminating zero.
    char line[BUFFER_SIZE + 2];
    char scratch[MAX_PATH];

    ClearListBox(IDC_INFOLIST);

    if (CreateScratchFile(scratch) != 0) {
        // No file, no answer: nothing is asked, and nothing else is ever listed in its place.
        EndCapture();
        ReportError(6, "DumpFileIntoListBox()");
        RetrievalRunning = false;
        return 0;
    }

    strcpy(line, QueryName);
    strcat(line, "\r\n");
    SendQueryLine(QuerySocket, line, (int)strlen(line));

    int end = ReceiveToFile(QuerySocket, scratch);
    // However the capture ended, the lookup is no longer capturing.
    EndCapture();

    if (end != CAPTURE_NO_FILE) {
        DumpFileIntoListBox(IDC_INFOLIST, scratch);
    }
    remove(scratch);  // not examined: the file is the lookup's own, in the temporary folder
    if (end == CAPTURE_NO_FILE) {
        ReportError(6, "DumpFileIntoListBox()");
    } else if (end != CAPTURE_COMPLETE) {
        ReportIncompleteAnswer(end);
    }
    RetrievalRunning = false;
    return 0;
}
