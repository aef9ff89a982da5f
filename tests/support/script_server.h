// A scripted WHOIS server inside the test process, for the engine tests: bound to 127.0.0.1 on
// a free port, it runs the same script for every connection it accepts, after the query line
// has been read: send these bytes, in these chunks, with these pauses, then close, reset or
// stay open. Every byte the client sends is kept for the test to check.
//
//   ScriptServer server({Send("Domain Name: EXAMPLE.COM\r\n"), Close()});
//   ... point the program at server.port(), run the lookup ...
//   ASSERT_TRUE(server.WaitForQueries(1, 5000));
//   EXPECT_EQ(server.Queries()[0], "example.com\r\n");
#ifndef QUORVEL_TESTS_SCRIPT_SERVER_H
#define QUORVEL_TESTS_SCRIPT_SERVER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ScriptStep {
    enum class Kind { Send, SendGenerated, Pause, Close, Reset, StayOpen };
    Kind kind = Kind::Close;
    std::string bytes;            // Send
    size_t chunkBytes = 0;        // Send: 0 sends all at once
    int pauseMs = 0;              // Send: pause between chunks; Pause: its length
    uint64_t generatedBytes = 0;  // SendGenerated
};

// Sends `bytes` at once.
ScriptStep Send(std::string bytes);
// Sends `bytes` in chunks of `chunkBytes`, each chunk pushed out on its own (no coalescing on
// the server side), with a pause of `pauseMs` between chunks.
ScriptStep SendInChunks(std::string bytes, size_t chunkBytes, int pauseMs);
// Sends a generated answer of `byteCount` bytes without holding it in memory: the lines of
// GeneratedLine, each followed by CR LF, cut off after `byteCount` bytes.
ScriptStep SendGeneratedBytes(uint64_t byteCount);
// Sends the first `lineCount` generated lines, each followed by CR LF.
ScriptStep SendGeneratedLines(uint64_t lineCount);
// Waits `ms` (bytes the client sends meanwhile are still collected).
ScriptStep Pause(int ms);
// Orderly close: the server ends its side (the client reads the end of the stream, then sees
// an orderly close), waits up to 2 s for the client to close too while collecting what it
// still sends, and closes the socket. Steps after it are not run.
ScriptStep Close();
// Abortive close: SO_LINGER with a zero time-out, then close, so the client gets a reset.
ScriptStep ResetConnection();
// Keeps the connection open, collecting what the client sends, until the server is stopped.
ScriptStep StayOpen();

// Each generated line is GeneratedLineLength bytes before its CR LF; line 0 reads
// "Line 0000000001: ..." so that a lost or repeated line shows.
constexpr size_t kGeneratedLineLength = 62;
std::string GeneratedLine(uint64_t index);
// The first `byteCount` bytes that SendGeneratedBytes sends (for answers small enough to hold).
std::string GeneratedAnswer(uint64_t byteCount);

struct ScriptOptions {
    // true: the steps start once the query line (everything up to and including the first LF)
    // has arrived, or the client has ended its side, or queryTimeoutMs has passed.
    // false: the steps start as soon as the connection is accepted ("send at once"; with
    // {Close()} alone, "close without reading").
    bool readQuery = true;
    int queryTimeoutMs = 10000;
    // true: a connection whose query line has not come within queryTimeoutMs is closed (an
    // orderly close) without running the steps, as a server closes a connection left idle.
    bool closeUnasked = false;
};

class ScriptServer {
public:
    explicit ScriptServer(std::vector<ScriptStep> steps, ScriptOptions options = {});
    // Stops the server (see Stop).
    ~ScriptServer();
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;

    // The loopback port it listens on (0 when it could not start: the test has failed then).
    int port() const;

    // Wait until so many connections were accepted / have sent their query line (or ended) /
    // have run their script to the end and been closed. False on time-out.
    bool WaitForConnections(size_t count, int timeoutMs) const;
    bool WaitForQueries(size_t count, int timeoutMs) const;
    bool WaitForFinished(size_t count, int timeoutMs) const;

    size_t ConnectionCount() const;
    // Per connection, in the order accepted, the raw bytes received up to and including the
    // first LF; connections that have sent no LF yet and are still open are left out.
    std::vector<std::string> Queries() const;
    // Per accepted connection, in order, every byte received on it so far.
    std::vector<std::string> Received() const;

    // Stops listening, ends every connection (an orderly close unless its script already closed
    // or reset it) and joins the server's threads, waiting at most a few seconds in all.
    // Calling it again does nothing.
    void Stop();

    struct State;

private:
    std::shared_ptr<State> state_;
};

// The whole content of a file, byte for byte; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);

#endif  // QUORVEL_TESTS_SCRIPT_SERVER_H
