// The tests' scripted server and helpers, checked with a plain socket client: what the client
// receives for each kind of step, what the server records, and that stopping never hangs.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "answer_lines.h"
#include "loopback_client.h"
#include "script_server.h"
#include "temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// The cast cuts off fractions: 1999.9 ms counts as 1999.
int MillisecondsSince(Clock::time_point start) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

TEST(ScriptServerTest, RecordsTheQueryLineByteForByteAndAnswers) {
    ScriptServer server({Send("Domain Name: EXAMPLE.COM\r\n"), Close()});
    ASSERT_GT(server.port(), 0);
    // Outer spaces, mixed case and a tab would reveal any trimming or folding. The bytes after the
    // LF must show up in Received but not in Queries.
    Reply reply = Ask(server.port(), "  Mixed Case\t\r\nmore");
    EXPECT_TRUE(reply.ended);
    EXPECT_FALSE(reply.reset);
    EXPECT_EQ(reply.bytes, "Domain Name: EXAMPLE.COM\r\n");

    // The client can see the close before the server is done with the connection, so the records
    // are read only after this wait.
    ASSERT_TRUE(server.WaitForFinished(1, 5000));
    EXPECT_EQ(server.Queries(), std::vector<std::string>{"  Mixed Case\t\r\n"});
    EXPECT_EQ(server.Received(), std::vector<std::string>{"  Mixed Case\t\r\nmore"});

    Reply second = Ask(server.port(), "b\n");  // every connection runs the same script
    EXPECT_EQ(second.bytes, "Domain Name: EXAMPLE.COM\r\n");
    ASSERT_TRUE(server.WaitForQueries(2, 5000));
    EXPECT_EQ(server.Queries(), (std::vector<std::string>{"  Mixed Case\t\r\n", "b\n"}));
    EXPECT_EQ(server.ConnectionCount(), 2u);
}

TEST(ScriptServerTest, WaitsForTheWholeQueryLine) {
    ScriptServer server({Send("answer"), Close()});
    int fd = ConnectLoopback(server.port());
    ASSERT_GE(fd, 0);
    SendAllBytes(fd, "exam");
    // Without this wait, the silence checked next could merely mean that the connection had not
    // been accepted yet.
    ASSERT_TRUE(server.WaitForConnections(1, 5000));
    Reply early = ReadUntilClosed(fd, 200);
    EXPECT_TRUE(early.timedOut);
    EXPECT_EQ(early.bytes, "") << "answered before the line was complete";
    EXPECT_TRUE(server.Queries().empty());

    SendAllBytes(fd, "ple.com\r\n");
    Reply reply = ReadUntilClosed(fd, 5000);
    close(fd);
    EXPECT_EQ(reply.bytes, "answer");
    EXPECT_EQ(server.Queries(), std::vector<std::string>{"example.com\r\n"});
}

TEST(ScriptServerTest, SendsChunksSeparatelyWithPausesBetween) {
    // Ten bytes in threes make four chunks, 3 + 3 + 3 + 1, with three pauses between them.
    ScriptServer server({SendInChunks("0123456789", 3, 150), Close()});
    int fd = ConnectLoopback(server.port());
    ASSERT_GE(fd, 0);
    SendAllBytes(fd, "q\r\n");
    char first = 0;
    // Taking one byte first starts the timed read after the first chunk has arrived. The 50 ms of
    // slack below covers the delay between that arrival and the start of the timing.
    ASSERT_EQ(recv(fd, &first, 1, 0), 1);
    Reply rest = ReadUntilClosed(fd, 5000);
    close(fd);
    EXPECT_EQ(first + rest.bytes, "0123456789");
    EXPECT_TRUE(rest.ended);
    // Three pauses of 150 ms follow the first chunk.
    EXPECT_GE(rest.elapsedMs, 3 * 150 - 50);
}

TEST(ScriptServerTest, GeneratesLargeAnswersOfTheGivenSize) {
    // The size is 163840 lines of 64 bytes plus 5 bytes, so the answer must break off inside a
    // line.
    const uint64_t tenMegabytes = 10 * 1024 * 1024 + 5;
    ScriptServer server({SendGeneratedBytes(tenMegabytes), Close()});
    Reply reply = Ask(server.port(), "q\r\n", 30000);
    EXPECT_TRUE(reply.ended);
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing ten megabytes, as
    // EXPECT_EQ would.
    EXPECT_TRUE(reply.bytes == GeneratedAnswer(tenMegabytes));

    std::vector<std::string> entries = ExpectedEntries(GeneratedAnswer(1000 * 64));
    ASSERT_EQ(entries.size(), 1000u);
    EXPECT_EQ(entries[0].substr(0, 17), "Line 0000000001: ");
    EXPECT_EQ(entries[999], GeneratedLine(999));
    EXPECT_EQ(GeneratedLine(41).size(), kGeneratedLineLength);

    ScriptServer lines({SendGeneratedLines(1000), Close()});
    EXPECT_TRUE(Ask(lines.port(), "q\r\n").bytes == GeneratedAnswer(1000 * 64));
}

TEST(ScriptServerTest, StreamsAHundredMegabytesWithoutHoldingThem) {
    const uint64_t hundredMegabytes = 100ull * 1024 * 1024;
    ScriptServer server({SendGeneratedBytes(hundredMegabytes), Close()});
    int fd = ConnectLoopback(server.port());
    ASSERT_GE(fd, 0);
    SendAllBytes(fd, "q\r\n");
    uint64_t total = 0;
    std::string tail;
    char buffer[64 * 1024];
    auto deadline = Clock::now() + std::chrono::seconds(60);
    for (;;) {
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        // Bytes that come after the deadline are not counted, so a stream that is too slow fails
        // as a short total.
        if (got <= 0 || Clock::now() > deadline) {
            break;
        }
        total += static_cast<uint64_t>(got);
        tail.append(buffer, static_cast<size_t>(got));
        // Only the last 128 bytes are kept, enough for the final 64-byte line, so the client does
        // not hold the stream either.
        if (tail.size() > 128) {
            tail.erase(0, tail.size() - 128);
        }
    }
    close(fd);
    EXPECT_EQ(total, hundredMegabytes);
    // 104857600 / 64 is 1638400 lines, so the last index is 1638399.
    uint64_t lastLine = hundredMegabytes / 64 - 1;
    EXPECT_EQ(tail.substr(tail.size() - 64), GeneratedLine(lastLine) + "\r\n");
}

TEST(ScriptServerTest, ResetGivesTheClientAConnectionReset) {
    // A reset can make the client's system discard bytes not yet read; the pause gives the client
    // time to take "partial" first.
    ScriptServer server({Send("partial"), Pause(200), ResetConnection()});
    Reply reply = Ask(server.port(), "q\r\n");
    EXPECT_TRUE(reply.reset);
    EXPECT_FALSE(reply.ended);
    EXPECT_EQ(reply.bytes, "partial");
}

TEST(ScriptServerTest, StaysOpenUntilStopped) {
    ScriptServer server({Send("x"), StayOpen()});
    int fd = ConnectLoopback(server.port());
    ASSERT_GE(fd, 0);
    SendAllBytes(fd, "q\r\n");
    // A timeout, as opposed to an end, shows that the connection is still open after the last
    // byte.
    Reply open = ReadUntilClosed(fd, 300);
    EXPECT_TRUE(open.timedOut);
    EXPECT_EQ(open.bytes, "x");
    // Sent just before Stop, these bytes must still appear in Received, so the server has to go on
    // reading while it stays open.
    SendAllBytes(fd, "sent while open");

    auto start = Clock::now();
    server.Stop();
    EXPECT_LT(MillisecondsSince(start), 2000);
    Reply after = ReadUntilClosed(fd, 2000);
    close(fd);
    EXPECT_TRUE(after.ended) << "stopping closes the connection in order";
    EXPECT_EQ(server.Received(), std::vector<std::string>{"q\r\nsent while open"});
    server.Stop();  // a second Stop does nothing
}

TEST(ScriptServerTest, CanSendAtOnceOrCloseWithoutReading) {
    ScriptServer banner({Send("banner\r\n"), Close()}, {.readQuery = false});
    int fd = ConnectLoopback(banner.port());
    ASSERT_GE(fd, 0);
    Reply reply = ReadUntilClosed(fd, 5000);  // nothing sent at all
    close(fd);
    EXPECT_TRUE(reply.ended);
    EXPECT_EQ(reply.bytes, "banner\r\n");

    ScriptServer closer({Close()}, {.readQuery = false});
    fd = ConnectLoopback(closer.port());
    ASSERT_GE(fd, 0);
    // The query goes out only once the connection is accepted, so it reaches a script that never
    // asks for it. Linux answers a close over unread input with a reset, which is what the check
    // on reset looks for.
    ASSERT_TRUE(closer.WaitForConnections(1, 5000));
    SendAllBytes(fd, "late query\r\n");
    reply = ReadUntilClosed(fd, 5000);
    close(fd);
    EXPECT_TRUE(reply.ended);
    EXPECT_FALSE(reply.reset) << "an orderly close, even with the query unread by the script";
    EXPECT_EQ(reply.bytes, "");
}

TEST(ScriptServerTest, RunsTheStepsWhenNoQueryComesInTime) {
    ScriptServer server({Send("late answer"), Close()}, {.queryTimeoutMs = 200});
    int fd = ConnectLoopback(server.port());
    ASSERT_GE(fd, 0);
    Reply reply = ReadUntilClosed(fd, 5000);
    close(fd);
    EXPECT_EQ(reply.bytes, "late answer");
    // The client starts timing after its connect, when part of the 200 ms may already be gone,
    // hence the lower bound of 180.
    EXPECT_GE(reply.elapsedMs, 180);
}

TEST(ScriptServerTest, StopsPromptlyWhateverTheClientsDo) {
    auto start = Clock::now();
    // Declared outside the block so that all three clients are still connected while the server is
    // destroyed.
    int reader = -1, sleeper = -1, idle = -1;
    {
        ScriptServer server({SendGeneratedBytes(100ull * 1024 * 1024), Close()});
        sleeper = ConnectLoopback(server.port());  // reads nothing: the server's send blocks
        reader = ConnectLoopback(server.port());
        idle = ConnectLoopback(server.port());  // never sends its line
        ASSERT_GE(sleeper, 0);
        ASSERT_GE(reader, 0);
        ASSERT_GE(idle, 0);
        SendAllBytes(sleeper, "q\r\n");
        SendAllBytes(reader, "q\r\n");
        // Two and not three, because the idle client never completes a line.
        ASSERT_TRUE(server.WaitForQueries(2, 5000));
        char some[1024];
        // One small read shows that the large answer is under way; after it this client stops
        // reading too.
        EXPECT_GT(recv(reader, some, sizeof some, 0), 0);
        // Restarted here so that only the destructor is timed, not the connecting and waiting
        // above.
        start = Clock::now();
    }  // the destructor stops it
    EXPECT_LT(MillisecondsSince(start), 2000);
    for (int fd : {reader, sleeper, idle}) {
        close(fd);
    }
}

TEST(ScriptServerTest, SupportHelpersReadFilesAndCleanUpTheirDirectory) {
    std::string before = std::filesystem::current_path().string();
    std::string made;
    {
        ScopedTempDir work;
        made = work.path();
        EXPECT_EQ(std::filesystem::current_path().string(), made);
        EXPECT_NE(made, before);
        // The explicit length keeps the zero byte, at which a plain C string would end.
        std::string bytes("a\0b\r\n\xff", 6);
        // The relative name lands in the scoped folder, now the current directory. The temporary
        // stream closes at the end of the statement, so the reads below see all six bytes.
        std::ofstream("whois", std::ios::binary).write(bytes.data(), 6);
        // Nested folders make the cleanup prove that it removes a whole tree.
        std::filesystem::create_directories("nested/deeper");
        EXPECT_EQ(ReadFileBytes("whois"), bytes);
        EXPECT_EQ(ReadFileBytes(work.File("whois")), bytes);
        // A missing file reads as empty, so this helper cannot tell the two apart.
        EXPECT_EQ(ReadFileBytes("missing"), "");
    }
    EXPECT_EQ(std::filesystem::current_path().string(), before);
    EXPECT_FALSE(std::filesystem::exists(made));
}

}  // namespace
