// The POSIX side of the layer's sockets: thin calls on file descriptors that use only plain
// types, so that the files that see WinSock's declarations never include the C library's socket
// headers (the two declare the same names differently). Every call that can fail returns -1 and
// leaves errno's value in *error.
#ifndef WINLAYER_WINSOCK_POSIX_SOCKET_H
#define WINLAYER_WINSOCK_POSIX_SOCKET_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace winlayer::posix {

// A blocking IPv4 TCP socket, closed on exec.
int OpenTcpSocket(int* error);
void CloseDescriptor(int fd);
// Wakes any call blocked on the socket (both directions shut down).
void ShutdownBoth(int fd);
int SetNonBlocking(int fd, int* error);
int SetBlocking(int fd, int* error);

// Address and port in network byte order. A blocking connect interrupted by a signal is waited
// for to its end, as WinSock's blocking connect would.
int ConnectIPv4(int fd, uint32_t addressNet, uint16_t portNet, int* error);

// Never raises SIGPIPE.
long SendBytes(int fd, const char* data, size_t length, bool outOfBand, int* error);
long ReceiveBytes(int fd, char* buffer, size_t length, bool peek, bool outOfBand, int* error);
// What the socket holds now, up to `length` bytes, never waiting, even on a blocking socket: -1
// with EAGAIN in *error when there is nothing yet.
long ReceiveNow(int fd, char* buffer, size_t length, int* error);
// Waits until a read of the socket would not block (data, the end of the stream, an error, or
// a shutdown from another thread).
void WaitReadable(int fd);

// The socket's pending error (SO_ERROR); reading it clears it. 0 when there is none.
int TakePendingError(int fd);
// Bytes received and not yet read.
int QueuedBytes(int fd);
// Whether a non-blocking connect has ended by now, without waiting; when it has, `error` is
// its outcome (0: connected).
bool ConnectEnded(int fd, int* error);

enum class ResolveStatus { Found, NotFound, TryAgain, NoRecovery, NoData };
// IPv4 addresses (network byte order, without repeats) of `name`, which may also be a dotted
// address; `canonicalName` gets the resolver's name for it, or `name`.
ResolveStatus ResolveIPv4(const std::string& name, std::vector<uint32_t>* addressesNet,
                          std::string* canonicalName);
std::string LocalHostName();

// The C library's reading of an IPv4 address text (the BSD forms), INADDR_NONE when invalid.
uint32_t ParseInetAddress(const char* text);

}  // namespace winlayer::posix

#endif  // WINLAYER_WINSOCK_POSIX_SOCKET_H
