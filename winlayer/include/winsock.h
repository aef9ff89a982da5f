// The subset of Windows Sockets 1.1 that programs on this layer call, for their Linux build,
// carried over POSIX sockets. Structure layouts, names and numbers are those of the WinSock 1.1
// interface; every declaration here is written for this layer.
#ifndef WINLAYER_WINSOCK_H
#define WINLAYER_WINSOCK_H

#include <windows.h>

// The C library's own select() types come first, so that they are set once and for all before
// the WinSock fd_set below takes the name: the program includes its standard headers (which
// pull these in) before this one, and nothing it includes later can redeclare them.
#include <sys/select.h>
#include <sys/time.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef UINT_PTR SOCKET;
#define INVALID_SOCKET ((SOCKET)(~0))
#define SOCKET_ERROR (-1)

// u_char, u_short and u_int come from <sys/types.h> with the same types as on Windows.
// WinSock's u_long is 32 bits; the C library's is not, so this header uses uint32_t where
// WinSock says u_long.

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

typedef struct WSAData {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
} WSADATA, *LPWSADATA;

#define AF_UNSPEC 0
#define AF_INET 2
#define PF_INET AF_INET
#define SOCK_STREAM 1
#define SOCK_DGRAM 2
#define IPPROTO_IP 0
#define IPPROTO_TCP 6

struct in_addr {
    union {
        struct {
            u_char s_b1, s_b2, s_b3, s_b4;
        } S_un_b;
        struct {
            u_short s_w1, s_w2;
        } S_un_w;
        uint32_t S_addr;
    } S_un;
};
#define s_addr S_un.S_addr

// The 16-byte IPv4 address of WinSock: family, port, address and eight zero bytes.
struct sockaddr_in {
    short sin_family;
    u_short sin_port;
    struct in_addr sin_addr;
    char sin_zero[8];
};

struct sockaddr {
    u_short sa_family;
    char sa_data[14];
};

typedef struct sockaddr SOCKADDR;
typedef struct sockaddr* PSOCKADDR;
typedef struct sockaddr* LPSOCKADDR;
typedef struct sockaddr_in SOCKADDR_IN;

#define INADDR_ANY ((uint32_t)0x00000000)
#define INADDR_LOOPBACK 0x7f000001
#define INADDR_NONE 0xffffffff

struct hostent {
    char* h_name;
    char** h_aliases;
    short h_addrtype;
    short h_length;
    char** h_addr_list;
};
#define h_addr h_addr_list[0]
typedef struct hostent HOSTENT;

// WinSock 1.1 fd_set: a count and an array of sockets. The name fd_set is taken over from the
// C library's (already declared above) for the code that includes this header. struct timeval
// is the C library's: its two longs are those of WinSock.
#define WINLAYER_FD_SETSIZE 64
#define fd_set winlayer_fd_set
typedef struct winlayer_fd_set {
    u_int fd_count;
    SOCKET fd_array[WINLAYER_FD_SETSIZE];
} winlayer_fd_set;

#undef FD_ZERO
#undef FD_ISSET
#undef FD_SET
#undef FD_CLR

int __WSAFDIsSet(SOCKET s, fd_set* set);
#define FD_ZERO(set) (((fd_set*)(set))->fd_count = 0)
#define FD_ISSET(s, set) __WSAFDIsSet((SOCKET)(s), (fd_set*)(set))
#define FD_SET(s, set)                                          \
    do {                                                        \
        u_int i_;                                               \
        for (i_ = 0; i_ < ((fd_set*)(set))->fd_count; i_++)     \
            if (((fd_set*)(set))->fd_array[i_] == (SOCKET)(s))  \
                break;                                          \
        if (i_ == ((fd_set*)(set))->fd_count &&                 \
            ((fd_set*)(set))->fd_count < WINLAYER_FD_SETSIZE) { \
            ((fd_set*)(set))->fd_array[i_] = (SOCKET)(s);       \
            ((fd_set*)(set))->fd_count++;                       \
        }                                                       \
    } while (0)

// Events of WSAAsyncSelect.
#define FD_READ 0x01
#define FD_WRITE 0x02
#define FD_OOB 0x04
#define FD_ACCEPT 0x08
#define FD_CONNECT 0x10
#define FD_CLOSE 0x20

#define WSAMAKESELECTREPLY(event, error) ((LONG)MAKELONG(event, error))
#define WSAGETSELECTEVENT(lParam) LOWORD(lParam)
#define WSAGETSELECTERROR(lParam) HIWORD(lParam)

// Error numbers.
#define WSABASEERR 10000
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEDESTADDRREQ 10039
#define WSAEMSGSIZE 10040
#define WSAEPROTOTYPE 10041
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEOPNOTSUPP 10045
#define WSAEPFNOSUPPORT 10046
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAENETRESET 10052
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTDOWN 10064
#define WSAEHOSTUNREACH 10065
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004

#define SOL_SOCKET 0xffff
#define SO_ERROR 0x1007

#define MSG_OOB 0x1
#define MSG_PEEK 0x2

// ioctlsocket's commands: the bytes a recv could take now, and blocking or not.
#define FIONREAD ((long)0x4004667f)
#define FIONBIO ((long)0x8004667eU)

// The calls whose names POSIX also uses are renamed here, so that the program's calls reach
// this layer and never the C library's functions of the same name.
#define socket winlayer_socket
#define closesocket winlayer_closesocket
#define connect winlayer_connect
#define send winlayer_send
#define recv winlayer_recv
#define select winlayer_select
#define getsockopt winlayer_getsockopt
#define ioctlsocket winlayer_ioctlsocket
#define gethostbyname winlayer_gethostbyname
#define htons winlayer_htons
#define ntohs winlayer_ntohs
#define htonl winlayer_htonl
#define ntohl winlayer_ntohl
#define inet_addr winlayer_inet_addr

int WINAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
int WINAPI WSACleanup(void);
int WINAPI WSAGetLastError(void);
void WINAPI WSASetLastError(int iError);
int WINAPI WSAAsyncSelect(SOCKET s, HWND hWnd, u_int wMsg, long lEvent);

SOCKET WINAPI socket(int af, int type, int protocol);
int WINAPI closesocket(SOCKET s);
int WINAPI connect(SOCKET s, const struct sockaddr* name, int namelen);
int WINAPI send(SOCKET s, const char* buf, int len, int flags);
int WINAPI recv(SOCKET s, char* buf, int len, int flags);
int WINAPI select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds,
                  const struct timeval* timeout);
int WINAPI getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen);
int WINAPI ioctlsocket(SOCKET s, long cmd, uint32_t* argp);
struct hostent* WINAPI gethostbyname(const char* name);
u_short WINAPI htons(u_short hostshort);
u_short WINAPI ntohs(u_short netshort);
uint32_t WINAPI htonl(uint32_t hostlong);
uint32_t WINAPI ntohl(uint32_t netlong);
uint32_t WINAPI inet_addr(const char* cp);

#ifdef __cplusplus
}
#endif

#endif  // WINLAYER_WINSOCK_H
