// The capture: everything the server sends goes into the response file while the connection
// is open. The worker waits for the socket between reads, so a slow answer costs no CPU, and
// reads until the server's close has been seen on the socket itself, so no byte that arrived
// before the close is lost, however the close notification and the data race.
#include "lookup.h"

// How long one wait for data may last, so that RetrievalIdle is looked at on every turn.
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

int ReceiveToFile(SOCKET socketHandle, const char* fileName) {
    char buffer[BUFFER_SIZE];

    FILE* file = fopen(fileName, "wb+");
    if (file == NULL) {
        return 1;
    }

    DWORD lastArrival = GetTickCount();
    for (;;) {
        int count = recv(socketHandle, buffer, sizeof buffer, 0);
        if (count > 0) {
            fwrite(buffer, 1, (size_t)count, file);
            lastArrival = GetTickCount();
            continue;
        }
        if (count == 0) {
            break;  // the server has closed and everything it sent is in the file
        }
        if (WSAGetLastError() != WSAEWOULDBLOCK) {
            break;  // reset or another hard error: keep what arrived
        }
        DWORD silence = GetTickCount() - lastArrival;
        if (silence >= SILENCE_LIMIT_MS || (RetrievalIdle && silence >= AFTER_CLOSE_LIMIT_MS)) {
            break;
        }
        WaitForData(socketHandle, WAIT_BOUND_MS);
    }

    fclose(file);
    return 0;
}
