// What a test needs inside a private network namespace of its own (unshare -n -m): the loopback
// interface up, the machine's resolver pointed at a file of the test's, and a name server on
// 127.0.0.1:53 that counts what reaches it, so that a test can show that nothing asks it.
#ifndef QUORVEL_TESTS_PRIVATE_NETWORK_H
#define QUORVEL_TESTS_PRIVATE_NETWORK_H

#include <atomic>
#include <string>
#include <thread>

// Brings the namespace's loopback interface up. False (errno set) when it cannot.
bool BringLoopbackUp();

// Puts `file` over /etc/resolv.conf, in this mount namespace only. False (errno set) when not.
bool UseResolverFile(const std::string& file);

// A name server on 127.0.0.1:53 that counts the questions over UDP and the connections over
// TCP, and answers each UDP question at once with "no such name", so that nobody asking it
// waits.
class CountingNameServer {
public:
    CountingNameServer();
    ~CountingNameServer();
    CountingNameServer(const CountingNameServer&) = delete;
    CountingNameServer& operator=(const CountingNameServer&) = delete;

    bool started() const { return udp_ >= 0 && tcp_ >= 0 && stop_[0] >= 0; }
    // Questions and connections so far.
    int reached() const { return reached_.load(); }

private:
    void Serve();

    int udp_ = -1;
    int tcp_ = -1;
    int stop_[2] = {-1, -1};
    std::atomic<int> reached_{0};
    std::thread thread_;
};

#endif  // QUORVEL_TESTS_PRIVATE_NETWORK_H
