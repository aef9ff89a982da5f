// The stalled listener: listen() with the smallest queue, then connections that fill it, so
// that the kernel drops the next connect's handshake and the connect stays in progress.
#include "stalled_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

StalledListener::StalledListener() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener_ < 0 || bind(listener_, (sockaddr*)&address, sizeof address) != 0 ||
        listen(listener_, 0) != 0) {
        ADD_FAILURE() << "cannot set up the stalled listener";
        return;
    }
    socklen_t length = sizeof address;
    getsockname(listener_, (sockaddr*)&address, &length);
    port_ = ntohs(address.sin_port);
    // Fill the queue until a connect no longer completes within a short while.
    for (int i = 0; i < 16; i++) {
        int filler = socket(AF_INET, SOCK_STREAM, 0);
        fcntl(filler, F_SETFL, O_NONBLOCK);
        connect(filler, (sockaddr*)&address, sizeof address);
        fillers_.push_back(filler);
        pollfd wait = {filler, POLLOUT, 0};
        if (poll(&wait, 1, 200) == 0) {
            return;  // this one hangs: the queue is full
        }
    }
    ADD_FAILURE() << "the listener's queue never filled";
}

int StalledListener::AcceptFor(int ms) {
    // The fillers' own handshakes that the full queue dropped complete as well once there is
    // room, so connections from the fillers' ports are not counted.
    std::vector<int> fillerPorts;
    for (int filler : fillers_) {
        sockaddr_in own = {};
        socklen_t length = sizeof own;
        getsockname(filler, (sockaddr*)&own, &length);
        fillerPorts.push_back(ntohs(own.sin_port));
    }
    int others = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd wait = {listener_, POLLIN, 0};
        if (poll(&wait, 1, 20) <= 0) {
            continue;
        }
        sockaddr_in peer = {};
        socklen_t length = sizeof peer;
        int connection = accept(listener_, (sockaddr*)&peer, &length);
        if (connection < 0) {
            continue;
        }
        accepted_.push_back(connection);
        if (std::find(fillerPorts.begin(), fillerPorts.end(), ntohs(peer.sin_port)) ==
            fillerPorts.end()) {
            others++;
        }
    }
    return others;
}

StalledListener::~StalledListener() {
    for (int connection : accepted_) {
        close(connection);
    }
    for (int filler : fillers_) {
        close(filler);
    }
    if (listener_ >= 0) {
        close(listener_);
    }
}
