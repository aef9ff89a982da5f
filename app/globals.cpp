// The one definition of each piece of process-wide state declared in app.h.
#include "app.h"

HWND MainWindow = NULL;
HINSTANCE AppInstance = NULL;
std::atomic<HWND> LookupDialog{NULL};
char QueryName[BUFFER_SIZE];
std::atomic<SOCKET> QuerySocket{INVALID_SOCKET};
struct sockaddr_in ServerAddress;
std::atomic<bool> RetrievalIdle{true};
std::atomic<bool> RetrievalRunning{false};
HWND RetrievalDialog = NULL;
