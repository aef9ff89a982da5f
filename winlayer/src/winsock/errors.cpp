// The calling thread's WinSock error (WSAGetLastError), and WinSock's numbers for the C library's
// errno values.
#include <cerrno>

#include "winsock/winsock_state.h"

namespace winlayer {

namespace {
// Each thread has its own error slot, starting at 0, so a failure in one thread cannot overwrite
// what another is about to read. The layer writes the slot through SetWsaError and the program
// through WSASetLastError; WSAGetLastError returns it and leaves it as it was. WsaErrorFromErrno
// stands apart from the slot: it neither reads errno nor stores its answer, so a caller passes the
// value in and records the result itself.
thread_local int lastWsaError = 0;
}  // namespace

void SetWsaError(int error) {
    lastWsaError = error;
}

// Several errno values share one WinSock number, so the result cannot be turned back into the
// errno it came from.
int WsaErrorFromErrno(int error) {
    switch (error) {
        case 0:
            return 0;
        case EINTR:
            return WSAEINTR;
        case EBADF:
            return WSAENOTSOCK;
        case EACCES:
        case EPERM:
            return WSAEACCES;
        case EFAULT:
            return WSAEFAULT;
        case EINVAL:
            return WSAEINVAL;
        case EMFILE:
        case ENFILE:
            return WSAEMFILE;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        // Where both names have the same value, a second label would be a duplicate case and fail
        // to compile.
        case EWOULDBLOCK:
#endif
        // A non-blocking connect in progress: WinSock says "would block" for it.
        case EINPROGRESS:
            return WSAEWOULDBLOCK;
        case EALREADY:
            return WSAEALREADY;
        case ENOTSOCK:
            return WSAENOTSOCK;
        case EDESTADDRREQ:
            return WSAEDESTADDRREQ;
        case EMSGSIZE:
            return WSAEMSGSIZE;
        case EPROTOTYPE:
            return WSAEPROTOTYPE;
        case ENOPROTOOPT:
            return WSAENOPROTOOPT;
        case EPROTONOSUPPORT:
            return WSAEPROTONOSUPPORT;
        case ESOCKTNOSUPPORT:
            return WSAESOCKTNOSUPPORT;
        case EOPNOTSUPP:
            return WSAEOPNOTSUPP;
        case EPFNOSUPPORT:
            return WSAEPFNOSUPPORT;
        case EAFNOSUPPORT:
            return WSAEAFNOSUPPORT;
        case EADDRINUSE:
            return WSAEADDRINUSE;
        case EADDRNOTAVAIL:
            return WSAEADDRNOTAVAIL;
        case ENETDOWN:
            return WSAENETDOWN;
        case ENETUNREACH:
            return WSAENETUNREACH;
        case ENETRESET:
            return WSAENETRESET;
        case ECONNABORTED:
            return WSAECONNABORTED;
        // Without a half-way shutdown of its own, a broken pipe is the peer's doing.
        case EPIPE:
        case ECONNRESET:
            return WSAECONNRESET;
        case ENOBUFS:
        case ENOMEM:
            return WSAENOBUFS;
        case EISCONN:
            return WSAEISCONN;
        case ENOTCONN:
            return WSAENOTCONN;
        case ESHUTDOWN:
            return WSAESHUTDOWN;
        case ETIMEDOUT:
            return WSAETIMEDOUT;
        case ECONNREFUSED:
            return WSAECONNREFUSED;
        case EHOSTDOWN:
            return WSAEHOSTDOWN;
        case EHOSTUNREACH:
            return WSAEHOSTUNREACH;
        // An errno with no case above, such as EIO, still gives a nonzero error, so only 0 is ever
        // reported as no error.
        default:
            return WSAENETDOWN;
    }
}

}  // namespace winlayer

extern "C" {

int WINAPI WSAGetLastError(void) {
    return winlayer::lastWsaError;
}

void WINAPI WSASetLastError(int iError) {
    winlayer::lastWsaError = iError;
}

}  // extern "C"
