// A bare WHOIS fetch over POSIX sockets.
#include "bare_fetch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int64_t BareFetch(int port, const std::string& query) {
    static char buffer[1 << 16];
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return -1;
    }
    timeval bound = {10, 0};  // whoisd answers at once; this only keeps a fault from hanging
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int64_t received = -1;
    std::string line = query + "\r\n";
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, line.data(), line.size(), 0) == static_cast<ssize_t>(line.size())) {
        received = 0;
        for (;;) {
            ssize_t count = recv(fd, buffer, sizeof buffer, 0);
            if (count <= 0) {
                break;
            }
            received += count;
        }
    }
    close(fd);
    return received;
}
