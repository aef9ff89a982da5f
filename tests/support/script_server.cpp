// The scripted WHOIS server of the tests: one thread accepts, one thread per connection runs
// the script. Every wait watches the server's stop signal too, so Stop never waits long.
#include "script_server.h"

#include "script_socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kForever = Clock::time_point::max();
constexpr int kWriteStallMs = 30000;  // a client that reads nothing for this long is dropped
constexpr int kCloseWaitMs = 2000;
constexpr auto kStopWait = std::chrono::seconds(5);

Clock::time_point After(int ms) {
    return Clock::now() + std::chrono::milliseconds(ms);
}

// Time left until the deadline in whole milliseconds, never below 0. Longer waits are cut to
// 60000, so a deadline 90 s away gives 60000 and the caller has to poll again for the rest; less
// than one millisecond left gives 0, which Wait takes as passed.
int PollTimeout(Clock::time_point deadline) {
    if (deadline == kForever) {
        return -1;  // still bounded: the stop signal ends every wait
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 60000));
}

}  // namespace

// Shared by the test's thread, the acceptor and the connection threads. Each server thread holds
// its own shared_ptr, so the state outlives a ScriptServer that had to detach them. The
// constructor fills steps, options, listener and port before the first thread starts; they are
// only read while threads run and so need no lock.
struct ScriptServer::State {
    std::vector<ScriptStep> steps;
    ScriptOptions options;
    script_socket::Handle listener = script_socket::kNoSocket;
    script_socket::StopSignal stop;
    int port = 0;

    // Guards stopping, connections, threads and runningThreads. It is not recursive, so code that
    // holds it must not call ThreadEnded, MarkEnded or Connection::HasQuery, which lock it
    // themselves.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stopping = false;
    struct Slot {
        std::string received;
        bool ended = false;     // the client ended its side, or the connection is gone
        bool finished = false;  // the script ran and the socket is closed
    };
    std::vector<Slot> connections;
    std::vector<std::thread> threads;  // the acceptor and every connection's thread
    int runningThreads = 0;

    ~State() {
        if (listener != script_socket::kNoSocket) {
            script_socket::Close(listener);
        }
    }

    // The caller must hold the mutex. An ended connection counts even without an LF, so a test
    // waiting for queries is not held up by a client that left early.
    bool HasQuery(const Slot& slot) const {
        return slot.ended || slot.received.find('\n') != std::string::npos;
    }

    void ThreadEnded() {
        std::lock_guard lock(mutex);
        --runningThreads;
        changed.notify_all();
    }
};

namespace {

using State = ScriptServer::State;
namespace net = script_socket;

// One accepted connection running the script.
class Connection {
public:
    Connection(State& state, net::Handle fd, size_t slot) : state_(state), fd_(fd), slot_(slot) {}

    void Run() {
        bool givenUp = false;
        if (state_.options.readQuery) {
            bool asked =
                Wait(After(state_.options.queryTimeoutMs), Until::QueryLine) != Outcome::TimedOut;
            givenUp = !asked && state_.options.closeUnasked;
        }
        bool closed = false;
        for (const ScriptStep& step : state_.steps) {
            if (givenUp || !RunStep(step, closed) || closed) {
                break;
            }
        }
        if (!closed) {
            CollectAvailable();  // closing with unread input would reset the connection
            net::Close(fd_);
        }
        MarkEnded(true);
    }

private:
    enum class Until { Deadline, Writable, QueryLine, PeerEnded };
    enum class Outcome { Reached, TimedOut, Stopped, Failed };

    bool RunStep(const ScriptStep& step, bool& closed) {
        switch (step.kind) {
            case ScriptStep::Kind::Send:
                return SendBytes(step.bytes, step.chunkBytes, step.pauseMs);
            case ScriptStep::Kind::SendGenerated:
                return SendGenerated(step.generatedBytes);
            case ScriptStep::Kind::Pause:
                return Wait(After(step.pauseMs), Until::Deadline) != Outcome::Stopped;
            case ScriptStep::Kind::Close:
                // Ending only the sending side lets the client read up to the end of the stream
                // while its own input is still taken. The wait gives the client time to close
                // first, and the last collect empties the input before the socket is closed.
                net::ShutdownSending(fd_);
                Wait(After(kCloseWaitMs), Until::PeerEnded);
                CollectAvailable();
                net::Close(fd_);
                closed = true;
                return true;
            case ScriptStep::Kind::Reset:
                net::Abort(fd_);
                closed = true;
                return true;
            case ScriptStep::Kind::StayOpen:
                Wait(kForever, Until::Deadline);
                return false;
        }
        return false;
    }

    bool SendBytes(const std::string& bytes, size_t chunkBytes, int pauseMs) {
        // With 10 bytes and chunkBytes 4 the loop sends 4, 4 and 2 bytes, pausing before the
        // second and the third; no pause follows the last.
        size_t chunk = chunkBytes == 0 ? std::max<size_t>(bytes.size(), 1) : chunkBytes;
        for (size_t offset = 0; offset < bytes.size(); offset += chunk) {
            if (offset > 0 && pauseMs > 0 &&
                Wait(After(pauseMs), Until::Deadline) == Outcome::Stopped) {
                return false;
            }
            size_t length = std::min(chunk, bytes.size() - offset);
            if (!SendAll(bytes.data() + offset, length)) {
                return false;
            }
        }
        return true;
    }

    bool SendGenerated(uint64_t total) {
        std::string buffer;
        uint64_t position = 0;
        while (position < total) {
            buffer.clear();
            while (buffer.size() < 64 * 1024 && position < total) {
                uint64_t lineBytes = kGeneratedLineLength + 2;
                uint64_t index = position / lineBytes;
                uint64_t offset = position % lineBytes;
                std::string line = GeneratedLine(index) + "\r\n";
                uint64_t take = std::min<uint64_t>(lineBytes - offset, total - position);
                buffer.append(line, offset, take);
                position += take;
            }
            if (!SendAll(buffer.data(), buffer.size())) {
                return false;
            }
        }
        return true;
    }

    // SendSome may take only part of the data, so pointer and size move on by what went out. The
    // stall limit starts anew each time the socket would block, so a slow client that keeps
    // reading is not dropped.
    bool SendAll(const char* data, size_t size) {
        while (size > 0) {
            long sent = net::SendSome(fd_, data, size);
            if (sent > 0) {
                data += sent;
                size -= static_cast<size_t>(sent);
            } else if (sent == 0) {
                if (Wait(After(kWriteStallMs), Until::Writable) != Outcome::Reached) {
                    return false;
                }
            } else {
                return false;  // the client has gone
            }
        }
        return true;
    }

    // Waits for the condition, the deadline or the server's stop, and meanwhile collects what
    // the client sends. Once the client has ended its side its socket is left out of the poll,
    // which would otherwise report it readable again at once.
    Outcome Wait(Clock::time_point deadline, Until until) {
        for (;;) {
            if (until == Until::QueryLine && HasQuery()) {
                return Outcome::Reached;
            }
            if (until == Until::PeerEnded && peerEnded_) {
                return Outcome::Reached;
            }
            // An orderly end by the client is no failure here: it may have shut down only its
            // sending side and still be reading. Only a failed receive sets broken_.
            if (until == Until::Writable && broken_) {
                return Outcome::Failed;
            }
            unsigned events = (peerEnded_ ? 0u : unsigned{net::kReadable}) |
                              (until == Until::Writable ? unsigned{net::kWritable} : 0u);
            int timeout = PollTimeout(deadline);
            if (deadline != kForever && timeout == 0) {
                return Outcome::TimedOut;
            }
            unsigned seen = 0;
            net::Waited waited = net::Wait(state_.stop, fd_, events, timeout, &seen);
            if (waited == net::Waited::Failed) {
                return Outcome::Failed;
            }
            if (waited == net::Waited::Stopped) {
                return Outcome::Stopped;
            }
            if (seen & net::kReadable) {
                CollectAvailable();
            }
            if (until == Until::Writable && (seen & net::kWritable)) {
                return Outcome::Reached;
            }
        }
    }

    // Reads what the client has sent so far without blocking.
    void CollectAvailable() {
        char buffer[16 * 1024];
        // Loops until the socket would block, since one 16 KB read may leave more waiting. The
        // lock is taken anew for each piece and not held while receiving, so the test's thread can
        // look at the state in between.
        while (!peerEnded_) {
            bool failed = false;
            long got = net::ReceiveSome(fd_, buffer, sizeof buffer, &failed);
            if (got > 0) {
                std::lock_guard lock(state_.mutex);
                state_.connections[slot_].received.append(buffer, static_cast<size_t>(got));
                state_.changed.notify_all();
            } else if (got == 0) {
                return;
            } else {
                broken_ = failed;
                peerEnded_ = true;
                MarkEnded(false);
            }
        }
    }

    bool HasQuery() const {
        std::lock_guard lock(state_.mutex);
        return state_.HasQuery(state_.connections[slot_]);
    }

    void MarkEnded(bool finished) {
        std::lock_guard lock(state_.mutex);
        state_.connections[slot_].ended = true;
        if (finished) {
            state_.connections[slot_].finished = true;
        }
        state_.changed.notify_all();
    }

    State& state_;
    net::Handle fd_;
    // An index rather than a reference, because the vector may move its slots when another
    // connection is accepted. Slots are never removed, so the index stays valid.
    size_t slot_;
    bool peerEnded_ = false;
    bool broken_ = false;
};

void AcceptLoop(std::shared_ptr<State> state) {
    for (;;) {
        unsigned seen = 0;
        net::Waited waited = net::Wait(state->stop, state->listener, net::kReadable, -1, &seen);
        if (waited == net::Waited::Stopped || waited == net::Waited::Failed) {
            break;
        }
        if (!(seen & net::kReadable)) {
            continue;
        }
        net::Handle fd = net::Accept(state->listener);
        if (fd == net::kNoSocket) {
            continue;
        }

        std::lock_guard lock(state->mutex);
        // Checked under the lock that Stop holds when it sets stopping, so no thread can be added
        // after Stop has taken the list. Leaving the loop releases the lock before ThreadEnded
        // asks for it.
        if (state->stopping) {
            net::Close(fd);
            break;
        }
        size_t slot = state->connections.size();
        state->connections.emplace_back();
        // Counted before the thread starts; if the thread counted itself, Stop could see 0 while
        // it was still starting.
        ++state->runningThreads;
        state->threads.emplace_back([state, fd, slot] {
            Connection(*state, fd, slot).Run();
            state->ThreadEnded();
        });
        state->changed.notify_all();
    }
    state->ThreadEnded();
}

}  // namespace

ScriptStep Send(std::string bytes) {
    ScriptStep step;
    step.kind = ScriptStep::Kind::Send;
    step.bytes = std::move(bytes);
    return step;
}

ScriptStep SendInChunks(std::string bytes, size_t chunkBytes, int pauseMs) {
    ScriptStep step = Send(std::move(bytes));
    step.chunkBytes = chunkBytes;
    step.pauseMs = pauseMs;
    return step;
}

ScriptStep SendGeneratedBytes(uint64_t byteCount) {
    ScriptStep step;
    step.kind = ScriptStep::Kind::SendGenerated;
    step.generatedBytes = byteCount;
    return step;
}

// The 2 is the CR LF: 3 lines make 3 * (62 + 2) = 192 bytes.
ScriptStep SendGeneratedLines(uint64_t lineCount) {
    return SendGeneratedBytes(lineCount * (kGeneratedLineLength + 2));
}

ScriptStep Pause(int ms) {
    ScriptStep step;
    step.kind = ScriptStep::Kind::Pause;
    step.pauseMs = ms;
    return step;
}

ScriptStep Close() {
    ScriptStep step;
    step.kind = ScriptStep::Kind::Close;
    return step;
}

ScriptStep ResetConnection() {
    ScriptStep step;
    step.kind = ScriptStep::Kind::Reset;
    return step;
}

ScriptStep StayOpen() {
    ScriptStep step;
    step.kind = ScriptStep::Kind::StayOpen;
    return step;
}

// Index 0 gives number 1. A prefix with ten digits has 17 characters and the filler 59, and resize
// cuts these 76 to 62. A number with more digits only leaves less room for the filler; the length
// stays the same.
std::string GeneratedLine(uint64_t index) {
    char number[32];
    std::snprintf(number, sizeof number,
                  "Line %010llu: ", static_cast<unsigned long long>(index + 1));
    std::string line = number;
    static const char kFiller[] = "Registrant Street: 1 Example Road, Testville 00000 ZZ .....";
    line += kFiller;
    line.resize(kGeneratedLineLength, '.');
    return line;
}

// Appends whole lines until there are enough bytes, then cuts: for 100 bytes two lines make 128,
// cut to 100. A count of 0 gives an empty string.
std::string GeneratedAnswer(uint64_t byteCount) {
    std::string answer;
    answer.reserve(byteCount);
    for (uint64_t index = 0; answer.size() < byteCount; ++index) {
        answer += GeneratedLine(index);
        answer += "\r\n";
    }
    answer.resize(byteCount);
    return answer;
}

// On either failure no thread is started and runningThreads stays 0, so the later Stop has nothing
// to wait for. ADD_FAILURE marks the test as failed but does not leave it.
ScriptServer::ScriptServer(std::vector<ScriptStep> steps, ScriptOptions options)
    : state_(std::make_shared<State>()) {
    state_->steps = std::move(steps);
    state_->options = options;
    if (!state_->stop.usable()) {
        ADD_FAILURE() << "ScriptServer: cannot set up its stop signal";
        return;
    }
    std::string error;
    state_->listener = script_socket::ListenOnLoopback(&state_->port, &error);
    if (state_->listener == script_socket::kNoSocket) {
        ADD_FAILURE() << "ScriptServer: cannot listen on 127.0.0.1: " << error;
        return;
    }
    state_->runningThreads = 1;
    state_->threads.emplace_back(AcceptLoop, state_);
}

ScriptServer::~ScriptServer() {
    Stop();
}

int ScriptServer::port() const {
    return state_->port;
}

bool ScriptServer::WaitForConnections(size_t count, int timeoutMs) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return state_->connections.size() >= count; });
}

bool ScriptServer::WaitForQueries(size_t count, int timeoutMs) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return static_cast<size_t>(std::count_if(
                   state_->connections.begin(), state_->connections.end(),
                   [&](const State::Slot& slot) { return state_->HasQuery(slot); })) >= count;
    });
}

bool ScriptServer::WaitForFinished(size_t count, int timeoutMs) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return static_cast<size_t>(
                   std::count_if(state_->connections.begin(), state_->connections.end(),
                                 [](const State::Slot& slot) { return slot.finished; })) >= count;
    });
}

size_t ScriptServer::ConnectionCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->connections.size();
}

// A connection that received "a.com\r\nxyz" gives "a.com\r\n"; one that ended without an LF gives
// all it sent, which may be an empty string.
std::vector<std::string> ScriptServer::Queries() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> queries;
    for (const State::Slot& slot : state_->connections) {
        if (state_->HasQuery(slot)) {
            size_t lineFeed = slot.received.find('\n');
            queries.push_back(lineFeed == std::string::npos
                                  ? slot.received
                                  : slot.received.substr(0, lineFeed + 1));
        }
    }
    return queries;
}

std::vector<std::string> ScriptServer::Received() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> received;
    for (const State::Slot& slot : state_->connections) {
        received.push_back(slot.received);
    }
    return received;
}

void ScriptServer::Stop() {
    std::vector<std::thread> threads;
    bool allEnded = false;
    {
        std::unique_lock lock(state_->mutex);
        if (state_->stopping) {
            return;
        }
        state_->stopping = true;
        if (state_->stop.usable()) {
            state_->stop.Raise();
        }
        // wait_for releases the mutex while it waits, which the threads need in order to finish
        // their steps and count themselves out.
        allEnded =
            state_->changed.wait_for(lock, kStopWait, [&] { return state_->runningThreads == 0; });
        // Taken out of the state so that joining happens without the lock, and so that a state
        // last released by a detached thread holds no joinable std::thread, whose destructor would
        // terminate the process.
        threads.swap(state_->threads);
    }
    if (!allEnded) {
        ADD_FAILURE() << "ScriptServer: threads still running after " << kStopWait.count()
                      << " s; left detached";
    }
    // The threads have ended, so joining returns at once; ones still running keep the state
    // alive through their own reference and are left to finish.
    for (std::thread& thread : threads) {
        if (allEnded) {
            thread.join();
        } else {
            thread.detach();
        }
    }
}

// Binary mode keeps CR LF pairs as they are on platforms whose text mode would turn them into LF.
std::string ReadFileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return {};
    }
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
