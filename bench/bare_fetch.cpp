// The plain client: the program's I/O on plain POSIX sockets and stdio, in the program's order.
#include "bare_fetch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace {

int Connect(int port) {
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
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool MakeFile(const std::string& path, ScratchFile scratch) {
    if (scratch == ScratchFile::Fresh) {
        return true;
    }
    int made = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made < 0) {
        return false;
    }
    close(made);
    return true;
}

// Sends the query and appends everything the server sends to the file at `path` until it
// closes. False on a failed send, receive, open or write.
bool Capture(int fd, const std::string& query, const std::string& path) {
    std::string request = query + "\r\n";
    if (send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "wb+");
    if (file == nullptr) {
        return false;
    }
    bool received = false;
    char buffer[1024];
    for (;;) {
        ssize_t count = recv(fd, buffer, sizeof buffer, 0);
        if (count <= 0) {
            received = count == 0;
            break;
        }
        if (std::fwrite(buffer, 1, static_cast<size_t>(count), file) !=
            static_cast<size_t>(count)) {
            break;
        }
    }
    return std::fclose(file) == 0 && received;
}

// The lines of the file, read back with fgets; -1 when it cannot be opened.
int64_t CountLines(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return -1;
    }
    int64_t lines = 0;
    char line[1024];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        lines++;
    }
    std::fclose(file);
    return lines;
}

}  // namespace

int64_t ProgramIoFetch(int port, const std::string& query, const std::string& path,
                       ScratchFile scratch) {
    int fd = Connect(port);
    if (fd < 0) {
        return -1;
    }
    if (!MakeFile(path, scratch)) {
        close(fd);
        return -1;
    }
    bool captured = Capture(fd, query, path);
    close(fd);
    int64_t lines = captured ? CountLines(path) : -1;
    std::remove(path.c_str());
    return lines;
}
