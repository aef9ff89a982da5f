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

StalledListener::~StalledListener() {
    for (int filler : fillers_) {
        close(filler);
    }
    if (listener_ >= 0) {
        close(listener_);
    }
}
