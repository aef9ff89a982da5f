// A loopback port whose connects never complete: a listening socket whose queue is full and
// that never accepts, so a client's connect stays in progress for as long as the test needs.
#ifndef QUORVEL_TESTS_STALLED_LISTENER_H
#define QUORVEL_TESTS_STALLED_LISTENER_H

#include <vector>

class StalledListener {
public:
    StalledListener();
    ~StalledListener();
    StalledListener(const StalledListener&) = delete;
    StalledListener& operator=(const StalledListener&) = delete;

    int port() const { return port_; }

    // Stops stalling: for `ms` milliseconds accepts every connection that arrives (the fillers
    // first), so that a connect still being retried completes now. Returns how many connections
    // other than the fillers were accepted.
    int AcceptFor(int ms);

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
    std::vector<int> accepted_;
};

#endif  // QUORVEL_TESTS_STALLED_LISTENER_H
