// The capture: everything the server sends goes into the scratch file while the connection
// is open. The worker waits for the socket between reads, so a slow answer costs no CPU, and
// reads until the server's close has been seen on the socket itself, so no byte that arrived
// before the close is lost, however the close notification and the data race. A capture that
// ends any other way (a reset, a bound, a write that fails) says why, and the user is told.
#include <cstring>

#include "lookup.h"

unsigned long CaptureSizeLimit = CAPTURE_SIZE_LIMIT;

// How long one wait for data may last, so that RetrievalIdle (true once the server's close has
// been notified) is looked at on every turn.
#define WAIT_BOUND_MS 100
// Once the close has been notified, a socket that stays this long with nothing to give has
// nothing more to give.
#define AFTER_CLOSE_LIMIT_MS 2000

static void WaitForData(SOCKET socketHandle, int milliseconds) {
    fd_set readable;
    struct timeval bound;

    FD_ZERO(&readable);
    FD_SET(socketHandle, &readable);
    bound.tv_sec = milliseconds / 1000;
    bound.tv_usec = (milliseconds % 1000) * 1000;
    // The result is not examined: the next recv tells what the socket holds.
    select(0, &readable, NULL, NULL, &bound);
}

// Writes `count` bytes of the answer, or as many as the size bound leaves room for. Returns
// how the capture goes on: CAPTURE_COMPLETE to read more, else why it ends.
static int StoreBytes(FILE* file, const char* bytes, int count, unsigned long* stored) {
    unsigned long room = CaptureSizeLimit - *stored;
    size_t keep = (unsigned long)count > room ? (size_t)room : (size_t)count;
    if (keep > 0 && fwrite(bytes, 1, keep, file) != keep) {
        return CAPTURE_WRITE_FAILED;
    }
    *stored += keep;
    return keep < (size_t)count ? CAPTURE_TOO_LARGE : CAPTURE_COMPLETE;
}

int ReceiveToFile(SOCKET socketHandle, const char* fileName) {
    char buffer[BUFFER_SIZE];
    unsigned long stored = 0;
    int end = CAPTURE_COMPLETE;

    FILE* file = fopen(fileName, "wb+");
    if (file == NULL) {
        return CAPTURE_NO_FILE;
    }

    DWORD started = GetTickCount();
    DWORD lastArrival = started;
    for (;;) {
        if (GetTickCount() - started >= CAPTURE_TIME_LIMIT_MS) {
            end = CAPTURE_TOO_LONG;
            break;
        }
        int count = recv(socketHandle, buffer, sizeof buffer, 0);
        if (count > 0) {
            end = StoreBytes(file, buffer, count, &stored);
            if (end != CAPTURE_COMPLETE) {
                break;
            }
            lastArrival = GetTickCount();
            continue;
        }
        if (count == 0) {
            break;  // the server has closed and everything it sent is in the file
        }
        int error = WSAGetLastError();
        if (error != WSAEWOULDBLOCK) {
            end = error == WSAECONNRESET ? CAPTURE_RESET : CAPTURE_BROKEN;
            break;  // keep what arrived
        }
        DWORD silence = GetTickCount() - lastArrival;
        if (RetrievalIdle && silence >= AFTER_CLOSE_LIMIT_MS) {
            break;  // the close was notified as an orderly one
        }
        if (silence >= SILENCE_LIMIT_MS) {
            end = CAPTURE_SILENT;
            break;
        }
        WaitForData(socketHandle, WAIT_BOUND_MS);
    }

    // Buffered bytes that cannot be written now are lost as surely as a failed write.
    if (fflush(file) != 0 || ferror(file)) {
        end = CAPTURE_WRITE_FAILED;
    }
    if (fclose(file) != 0) {
        end = CAPTURE_WRITE_FAILED;
    }
    return end;
}

// "256 MB" for the size bound, or its count of bytes when that is not whole megabytes.
static void FormatSize(char* text, unsigned long bytes) {
    const unsigned long megabyte = 1024UL * 1024;
    if (bytes >= megabyte && bytes % megabyte == 0) {
        wsprintfA(text, "%u MB", (unsigned)(bytes / megabyte));
    } else {
        wsprintfA(text, "%u bytes", (unsigned)bytes);
    }
}

void ReportIncompleteAnswer(int end) {
    char text[BUFFER_SIZE];
    char size[BUFFER_SIZE];

    switch (end) {
        case CAPTURE_RESET:
            strcpy(text, "The connection was reset by the server");
            break;
        case CAPTURE_SILENT:
            wsprintfA(text, "The server sent nothing for %d seconds", SILENCE_LIMIT_MS / 1000);
            break;
        case CAPTURE_TOO_LONG:
            wsprintfA(text, "The server was still sending after %d minutes",
                      CAPTURE_TIME_LIMIT_MS / 60000);
            break;
        case CAPTURE_TOO_LARGE:
            FormatSize(size, CaptureSizeLimit);
            wsprintfA(text, "The server sent more than %s", size);
            break;
        case CAPTURE_WRITE_FAILED:
            strcpy(text, "The answer could not be written in full to the temporary folder");
            break;
        default:
            strcpy(text, "The connection to the server failed");
            break;
    }
    strcat(text, ": the answer may be incomplete.");
    MessageBoxA(BoxOwner(), text, "Status", MB_ICONEXCLAMATION);
}
