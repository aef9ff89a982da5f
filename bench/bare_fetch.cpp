// The plain client: the program's I/O on plain POSIX sockets and stdio.
#include "bare_fetch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

int64_t ProgramIoFetch(int port, const std::string& query, const std::string& path) {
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
    std::string request = query + "\r\n";
    FILE* file = nullptr;
    bool received = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
        file = std::fopen(path.c_str(), "wb+");
        char buffer[1024];
        for (;;) {
            ssize_t count = recv(fd, buffer, sizeof buffer, 0);
            if (count <= 0) {
                received = count == 0;
                break;
            }
            if (file != nullptr) {
                std::fwrite(buffer, 1, static_cast<size_t>(count), file);
            }
        }
    }
    close(fd);
    if (file == nullptr) {
        return -1;
    }
    int64_t lines = 0;
    std::rewind(file);
    char line[1024];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        lines++;
    }
    std::fclose(file);
    std::remove(path.c_str());
    return received ? lines : -1;
}
