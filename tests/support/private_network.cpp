// The loopback interface, the resolver file and the counting name server of a private network
// namespace.
#include "private_network.h"

#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

bool BringLoopbackUp() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    ifreq request = {};
    std::strcpy(request.ifr_name, "lo");
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    close(fd);
    return up;
}

bool UseResolverFile(const std::string& file) {
    return mount(file.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
}

static int BoundTo53(int type) {
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(53);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (type == SOCK_STREAM && listen(fd, 8) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

CountingNameServer::CountingNameServer()
    : udp_(BoundTo53(SOCK_DGRAM)), tcp_(BoundTo53(SOCK_STREAM)) {
    if (pipe(stop_) != 0) {
        stop_[0] = stop_[1] = -1;
    }
    if (started()) {
        thread_ = std::thread([this] { Serve(); });
    }
}

CountingNameServer::~CountingNameServer() {
    if (thread_.joinable()) {
        char byte = 0;
        (void)!write(stop_[1], &byte, 1);
        thread_.join();
    }
    for (int fd : {udp_, tcp_, stop_[0], stop_[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void CountingNameServer::Serve() {
    for (;;) {
        pollfd fds[3] = {{udp_, POLLIN, 0}, {tcp_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (poll(fds, 3, -1) < 0 || fds[2].revents != 0) {
            return;
        }
        if (fds[0].revents & POLLIN) {
            unsigned char question[512];
            sockaddr_in from = {};
            socklen_t length = sizeof from;
            ssize_t n = recvfrom(udp_, question, sizeof question, 0,
                                 reinterpret_cast<sockaddr*>(&from), &length);
            if (n >= 12) {
                ++reached_;
                question[2] |= 0x80;                       // an answer
                question[3] = (question[3] & 0xF0) | 0x3;  // no such name
                sendto(udp_, question, n, 0, reinterpret_cast<sockaddr*>(&from), length);
            }
        }
        if (fds[1].revents & POLLIN) {
            int client = accept(tcp_, nullptr, nullptr);
            if (client >= 0) {
                ++reached_;
                close(client);
            }
        }
    }
}
