// whoisd run as a program on a temporary records folder: what it answers, what it never reads,
// how it bounds slow or idle clients, and how it starts and stops.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "answer_lines.h"
#include "loopback_client.h"
#include "script_server.h"
#include "temp_dir.h"
#include "whoisd_process.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF pairs and raw byte values exactly as given, which the byte-for-byte
// comparisons depend on, and an existing file is overwritten. The ASSERT returns from this helper
// alone: after a failed write the test is marked failed, but its body runs on.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good()) << path;
}

// GoogleTest builds a new fixture object for each test, so every test has its own temporary folder
// with an empty records folder in it. Port files, logs and decoy files go beside the records
// folder rather than into it. The servers are locals of the test bodies, so they are destroyed
// before work_ is.
class WhoisdTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directory(Records()); }

    std::string Records() const { return work_.File("records"); }
    // The name becomes the file name unchanged, so its upper and lower case and its encoding are
    // part of what is tested. The tests add their records before they start the server; none of
    // them relies on a running server noticing a new file.
    void AddRecord(const std::string& name, const std::string& bytes) {
        WriteFile(Records() + "/" + name, bytes);
    }

    ScopedTempDir work_;
};

TEST_F(WhoisdTest, ServesEverySampleByteForByte) {
    std::vector<std::string> samples = SampleFiles();
    END_TEST_WITHOUT_SAMPLES(samples);
    // The files keep their names (SERVER__QUERY), which are unique, as record names.
    for (const std::string& sample : samples) {
        fs::copy_file(sample, Records() + "/" + fs::path(sample).filename().string());
    }
    WhoisdProcess server(Records(), work_.path());
    ASSERT_TRUE(server.running()) << server.ErrorText();
    for (const std::string& sample : samples) {
        std::string name = fs::path(sample).filename().string();
        Reply reply = Ask(server.port(), name + "\r\n");
        EXPECT_TRUE(reply.ended) << name;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both whole answers; the
        // sample's name is enough to find it.
        EXPECT_TRUE(reply.bytes == ReadFileBytes(sample)) << name << ": answer differs";
    }
}

TEST_F(WhoisdTest, SendsEveryByteValueUnchanged) {
    std::string allBytes;
    // Four rounds of all 256 values make 1024 bytes. NUL, CR and LF are among them, so an answer
    // cut at a terminator or with its line ends rewritten would differ.
    for (int round = 0; round < 4; ++round) {
        for (int value = 0; value < 256; ++value) {
            allBytes += static_cast<char>(value);
        }
    }
    // This makes 3145745 bytes, which is 17 more than a multiple of 1024, so sending in blocks of
    // that size has to end with a partial one.
    std::string large = GeneratedAnswer(3 * 1024 * 1024 + 17);
    AddRecord("bytes.test", allBytes);
    AddRecord("large.test", large);
    AddRecord("empty.test", "");
    WhoisdProcess server(Records(), work_.path());
    ASSERT_TRUE(server.running()) << server.ErrorText();

    Reply reply = Ask(server.port(), "bytes.test\r\n");
    EXPECT_TRUE(reply.ended);
    EXPECT_TRUE(reply.bytes == allBytes);
    reply = Ask(server.port(), "large.test\r\n", 20000);
    EXPECT_TRUE(reply.ended);
    EXPECT_EQ(reply.bytes.size(), large.size());
    EXPECT_TRUE(reply.bytes == large);
    // An empty record is still a match: the connection ends in order with no bytes, unlike an
    // unknown name, which gets the "No match" text.
    reply = Ask(server.port(), "empty.test\r\n");
    EXPECT_TRUE(reply.ended);
    EXPECT_EQ(reply.bytes, "");
}

TEST_F(WhoisdTest, MatchesTheNameTrimmedAndIgnoringCase) {
    AddRecord("example.com", "Domain Name: EXAMPLE.COM\r\n");
    AddRecord("Mixed.Test", "mixed\n");
    AddRecord("münchen.test", "Ort: München\n");  // UTF-8 file name
    WhoisdProcess server(Records(), work_.path());
    ASSERT_TRUE(server.running()) << server.ErrorText();

    // Each request must find its record whatever the line end, the surrounding blanks or the
    // letter case. "Mixed.Test" is stored in mixed case, so lowering the query alone would not
    // find it. In the last case the text after the first line end must neither change the name
    // looked up nor bring a second answer.
    const struct {
        std::string request;
        std::string answer;
    } cases[] = {
        {"example.com\r\n", "Domain Name: EXAMPLE.COM\r\n"},
        {"example.com\n", "Domain Name: EXAMPLE.COM\r\n"},
        {"EXAMPLE.Com\r\n", "Domain Name: EXAMPLE.COM\r\n"},
        {"   example.com \t\r\n", "Domain Name: EXAMPLE.COM\r\n"},
        {"\texample.com\n", "Domain Name: EXAMPLE.COM\r\n"},
        {"mixed.test\r\n", "mixed\n"},
        {"MIXED.TEST\r\n", "mixed\n"},
        {"münchen.test\r\n", "Ort: München\n"},
        {"m\xfcnchen.test\r\n", "Ort: München\n"},  // the same name in Latin-1
        {"example.com\r\nsecond line\r\n", "Domain Name: EXAMPLE.COM\r\n"},
    };
    for (const auto& c : cases) {
        Reply reply = Ask(server.port(), c.request);
        EXPECT_TRUE(reply.ended) << c.request;
        EXPECT_EQ(reply.bytes, c.answer) << "request: " << c.request;
    }
}

TEST_F(WhoisdTest, AnswersAnUnknownNameWithNoMatchText) {
    AddRecord("example.com", "record\n");
    WhoisdProcess server(Records(), work_.path());
    ASSERT_TRUE(server.running()) << server.ErrorText();

    // The answer repeats the name after trimming but otherwise as it was typed: "  Spaced Name  "
    // comes back as "Spaced Name", with its capitals and inner space. A prefix such as
    // "example.co" or an added final dot is a different name. Of the escape sequence only the ESC
    // byte goes, and its printable rest "[2J" stays.
    const struct {
        std::string request;
        std::string answer;
    } cases[] = {
        {"nosuch.test\r\n", "No match for \"nosuch.test\".\r\n"},
        {"  Spaced Name  \r\n", "No match for \"Spaced Name\".\r\n"},
        {"\r\n", "No match for \"\".\r\n"},
        {"example.co\r\n", "No match for \"example.co\".\r\n"},
        {"example.com.\r\n", "No match for \"example.com.\".\r\n"},
        {"a\x1b[2Jb\x07\x7f\x01z\r\n", "No match for \"a[2Jbz\".\r\n"},  // control bytes left out
        {"caf\xe9\r\n", "No match for \"caf\xe9\".\r\n"},                // 8-bit text kept
    };
    for (const auto& c : cases) {
        Reply reply = Ask(server.port(), c.request);
        EXPECT_TRUE(reply.ended);
        EXPECT_EQ(reply.bytes, c.answer);
    }
}

// Decoys are set out first: a file beside the records folder, one in a subfolder, a link leading
// outside and a hidden file. Each query must then get the same text as an unknown name, so the
// reply does not tell whether the path exists.
TEST_F(WhoisdTest, PathLikeQueriesNeverReadOutsideTheFolder) {
    AddRecord("example.com", "inside\n");
    WriteFile(work_.File("secret"), "SECRET OUTSIDE\n");
    fs::create_directory(Records() + "/sub");
    WriteFile(Records() + "/sub/inner", "SECRET INNER\n");
    fs::create_symlink(work_.File("secret"), Records() + "/link");
    WriteFile(Records() + "/.hidden", "SECRET HIDDEN\n");
    WhoisdProcess server(Records(), work_.path());
    ASSERT_TRUE(server.running()) << server.ErrorText();

    // Some of these, such as "./example.com" and "sub/../example.com", would lead to a real record
    // if they were resolved as paths. They must still find nothing, because a query is matched as
    // a name and not followed as a path.
    const std::string queries[] = {
        "../secret",
        "/etc/passwd",
        "../records/example.com",
        "./example.com",
        "sub/inner",
        "sub",
        "sub/../example.com",
        "link",
        ".hidden",
        ".",
        "..",
        work_.File("secret"),
    };
    for (const std::string& query : queries) {
        Reply reply = Ask(server.port(), query + "\r\n");
        EXPECT_TRUE(reply.ended) << query;
        EXPECT_EQ(reply.bytes, "No match for \"" + query + "\".\r\n");
    }
    // The folder still answers its own records.
    EXPECT_EQ(Ask(server.port(), "example.com\r\n").bytes, "inside\n");
}

TEST_F(WhoisdTest, DropsAClientThatSendsNoLineWithinTheBounds) {
    AddRecord("example.com", "record\n");
    WhoisdProcess server(Records(), work_.path(), {"--read-timeout-ms", "300"});
    ASSERT_TRUE(server.running()) << server.ErrorText();

    const struct {
        const char* what;
        std::string sent;
    } cases[] = {
        {"nothing", ""},
        {"a line without its end", "example.com"},
    };
    for (const auto& c : cases) {
        int fd = ConnectLoopback(server.port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendAllBytes(fd, c.sent));
        Reply reply = ReadUntilClosed(fd, 5000);
        close(fd);
        // What counts is that the server hung up before the client's own 5 s limit, which lies far
        // above the 300 ms given to the server.
        EXPECT_FALSE(reply.timedOut) << c.what;
        EXPECT_EQ(reply.bytes, "") << c.what;
        // The bound sits 50 ms under the server's 300 ms to allow for timing differences, yet
        // still shows that the client was given time and not dropped at once.
        EXPECT_GE(reply.elapsedMs, 250) << c.what;
    }

    // A line longer than 4096 bytes is not waited for: the client is dropped at once, long
    // before the 10 s a slow line would get.
    fs::create_directory(work_.File("patient"));
    // This second server runs with the default read timeout, so a quick drop can't be put down to
    // the 300 ms setting. It has a working folder of its own to keep its files apart from those of
    // the first server, which is still running.
    WhoisdProcess patient(Records(), work_.File("patient"));
    int fd = ConnectLoopback(patient.port());
    ASSERT_GE(fd, 0);
    // The result is not checked, since the server may hang up before it has taken all 5000 bytes.
    // For the same reason the checks below ask for a close in time and not for an orderly end.
    SendAllBytes(fd, std::string(5000, 'x'));
    Reply reply = ReadUntilClosed(fd, 8000);
    close(fd);
    EXPECT_FALSE(reply.timedOut);
    EXPECT_EQ(reply.bytes, "");
    EXPECT_LT(reply.elapsedMs, 3000);

    // A query line of exactly 4096 bytes, line end included, is still answered.
    std::string longest = std::string(4094, 'y') + "\r\n";
    EXPECT_EQ(Ask(server.port(), longest).bytes,
              "No match for \"" + std::string(4094, 'y') + "\".\r\n");
}

TEST_F(WhoisdTest, AnswersAQueryEndedByClosingTheSendingSide) {
    AddRecord("example.com", "record\n");
    WhoisdProcess server(Records(), work_.path());
    ASSERT_TRUE(server.running()) << server.ErrorText();
    int fd = ConnectLoopback(server.port());
    ASSERT_GE(fd, 0);
    SendAllBytes(fd, "example.com");
    // Closing only the sending side gives the server an end of input while the client can still
    // receive. That end completes the line; the same unfinished "example.com" on a connection left
    // open is dropped after the read timeout.
    shutdown(fd, SHUT_WR);
    Reply reply = ReadUntilClosed(fd, 5000);
    close(fd);
    EXPECT_EQ(reply.bytes, "record\n");
}

TEST_F(WhoisdTest, ClosesInOrderWhenTheClientSendsMoreThanItsLine) {
    // Bytes after the query line are never read as a query; closing with them unread would
    // reset the connection and could cost the client the end of the answer.
    std::string record = GeneratedAnswer(2 * 1024 * 1024);
    AddRecord("large.test", record);
    WhoisdProcess server(Records(), work_.path());
    ASSERT_TRUE(server.running()) << server.ErrorText();
    int fd = ConnectLoopback(server.port());
    ASSERT_GE(fd, 0);
    SendAllBytes(fd, "large.test\r\n");
    char first = 0;
    // Receiving one byte proves that the query line was taken and the answer begun, so the text
    // sent next arrives as surplus in the middle of the answer. The byte is put back in front of
    // the rest for the final comparison.
    ASSERT_EQ(recv(fd, &first, 1, 0), 1);
    SendAllBytes(fd, "more bytes after the line\r\n");
    Reply rest = ReadUntilClosed(fd, 10000);
    close(fd);
    EXPECT_TRUE(rest.ended);
    EXPECT_FALSE(rest.reset);
    EXPECT_TRUE(first + rest.bytes == record);
}

TEST_F(WhoisdTest, ServesManyClientsAtOnce) {
    // The sizes run from 204800 to 204815 bytes, one apart, so an answer delivered to the wrong
    // client shows up in its length. The clients generate the expected text again from the size
    // instead of sharing it.
    for (int i = 0; i < 16; ++i) {
        AddRecord("host" + std::to_string(i) + ".test",
                  GeneratedAnswer(200 * 1024 + static_cast<uint64_t>(i)));
    }
    WhoisdProcess server(Records(), work_.path());
    ASSERT_TRUE(server.running()) << server.ErrorText();

    // A client that never sends its line does not hold up the others.
    int idle = ConnectLoopback(server.port());
    ASSERT_GE(idle, 0);

    std::atomic<int> correct{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 16; ++i) {
        // The loop variable is captured by value because it changes while the threads run. The
        // server and the counter are captured by reference, which holds because all threads are
        // joined before either goes out of scope.
        clients.emplace_back([&, i] {
            Reply reply = Ask(server.port(), "host" + std::to_string(i) + ".test\r\n", 10000);
            if (reply.ended &&
                reply.bytes == GeneratedAnswer(200 * 1024 + static_cast<uint64_t>(i))) {
                ++correct;
            }
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    close(idle);
    EXPECT_EQ(correct.load(), 16);
}

TEST_F(WhoisdTest, ServesNoMoreThanTheBoundAtOnce) {
    AddRecord("example.com", "record\n");
    WhoisdProcess server(Records(), work_.path(), {"--max-connections", "1"});
    ASSERT_TRUE(server.running()) << server.ErrorText();

    // Connections are accepted in the order they were made: the idle one takes the slot.
    int holder = ConnectLoopback(server.port());
    ASSERT_GE(holder, 0);
    // This connect succeeds although the slot is taken: the system completes the handshake and
    // queues the connection, and the query waits in the socket buffer until the server accepts it.
    int waiting = ConnectLoopback(server.port());
    ASSERT_GE(waiting, 0);
    ASSERT_TRUE(SendAllBytes(waiting, "example.com\r\n"));
    Reply early = ReadUntilClosed(waiting, 300);
    EXPECT_TRUE(early.timedOut) << "answered while the only slot was taken";

    close(holder);  // frees the slot: the waiting client is served now
    Reply reply = ReadUntilClosed(waiting, 5000);
    close(waiting);
    EXPECT_TRUE(reply.ended);
    // The two reads are joined so that the record has to arrive exactly once over the whole wait.
    EXPECT_EQ(early.bytes + reply.bytes, "record\n");
}

TEST_F(WhoisdTest, SurvivesAClientThatLeavesInTheMiddleOfAnAnswer) {
    AddRecord("large.test", GeneratedAnswer(8 * 1024 * 1024));
    AddRecord("example.com", "record\n");
    WhoisdProcess server(Records(), work_.path());
    ASSERT_TRUE(server.running()) << server.ErrorText();

    for (int i = 0; i < 3; ++i) {
        int fd = ConnectLoopback(server.port());
        ASSERT_GE(fd, 0);
        SendAllBytes(fd, "large.test\r\n");
        char some[4096];
        EXPECT_GT(recv(fd, some, sizeof some, 0), 0);
        // Closing with unread data makes the system reset the connection. A write to it then
        // fails, and by default also raises SIGPIPE, which would end a server that did not deal
        // with it.
        close(fd);  // with unread data: the server's next writes fail
    }
    EXPECT_EQ(Ask(server.port(), "example.com\r\n").bytes, "record\n");
    // Exit status 0 shows that the process lived through all three broken connections and still
    // shuts down in order.
    EXPECT_EQ(server.Terminate(), 0);
}

TEST_F(WhoisdTest, DelaySendsTheAnswerSlowlyInKilobyteChunks) {
    std::string record = GeneratedAnswer(4 * 1024);
    AddRecord("slow.test", record);
    WhoisdProcess server(Records(), work_.path(), {"--delay-ms", "100"});
    ASSERT_TRUE(server.running()) << server.ErrorText();

    int fd = ConnectLoopback(server.port());
    ASSERT_GE(fd, 0);
    SendAllBytes(fd, "slow.test\r\n");
    char first[1];
    // Waiting for the first byte before timing the rest keeps connection and lookup time out of
    // the measurement. The 250 ms bound below leaves 50 ms of slack under the three pauses.
    ASSERT_EQ(recv(fd, first, 1, 0), 1);  // the answer has begun
    Reply rest = ReadUntilClosed(fd, 5000);
    close(fd);
    EXPECT_TRUE(rest.ended);
    EXPECT_TRUE(std::string(first, 1) + rest.bytes == record);
    // Four chunks with three pauses of 100 ms after the first byte.
    EXPECT_GE(rest.elapsedMs, 250);
}

TEST_F(WhoisdTest, WritesThePortFileAndTellsWhereItListens) {
    WhoisdProcess server(Records(), work_.path());
    ASSERT_TRUE(server.running()) << server.ErrorText();
    EXPECT_GT(server.port(), 0);
    EXPECT_EQ(ReadFileBytes(server.portFile()), std::to_string(server.port()) + "\n");
    EXPECT_NE(
        server.ErrorText().find("whoisd: listening on 127.0.0.1:" + std::to_string(server.port())),
        std::string::npos)
        << server.ErrorText();
    // Only the port file itself is left, no temporary file beside it.
    for (const auto& entry : fs::directory_iterator(work_.path())) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "port" || name == "records" || name == "whoisd.err" ||
                    name == "whoisd.out")
            << name;
    }
    EXPECT_EQ(Ask(server.port(), "x\r\n").bytes, "No match for \"x\".\r\n");
}

TEST_F(WhoisdTest, APortFileThatIsNoRegularFileIsNeverReplaced) {
    // A FIFO is written in place: its reader gets the port, and it stays a FIFO.
    std::string fifo = work_.File("port.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    {
        // The inner block stops the server before the path is looked at again, so the FIFO must
        // outlast the shutdown as well as the start.
        WhoisdProcess server(Records(), work_.path(), {}, fifo);
        ASSERT_TRUE(server.running()) << server.ErrorText();
        ASSERT_GT(server.port(), 0) << server.ErrorText();
        EXPECT_EQ(Ask(server.port(), "x\r\n").bytes, "No match for \"x\".\r\n");
    }
    EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);

    // A link is refused, whether it leads to a file or nowhere, and so is a folder: whoisd
    // ends with a message and neither the path nor what a link points to changes.
    std::string target = work_.File("target");
    WriteFile(target, "keep\n");
    fs::create_symlink(target, work_.File("to-file"));
    fs::create_symlink(work_.File("absent"), work_.File("dangling"));
    fs::create_directory(work_.File("folder"));
    for (const char* name : {"to-file", "dangling", "folder"}) {
        // symlink_status looks at the link itself. A status that followed "to-file" would report a
        // regular file both before and after the link was replaced by one, and the change would go
        // unnoticed.
        fs::file_type before = fs::symlink_status(work_.File(name)).type();
        ProgramResult run = RunWhoisd(
            {"--records", Records(), "--port", "0", "--port-file", work_.File(name)}, work_.path());
        EXPECT_EQ(run.exitCode, 1) << name;
        EXPECT_NE(run.errors.find("cannot write the port file"), std::string::npos)
            << name << ": " << run.errors;
        EXPECT_EQ(fs::symlink_status(work_.File(name)).type(), before) << name;
    }
    EXPECT_EQ(ReadFileBytes(target), "keep\n");
    EXPECT_FALSE(fs::exists(work_.File("absent")));
}

TEST_F(WhoisdTest, AFifoThatNobodyReadsEndsTheStartAfterABound) {
    std::string fifo = work_.File("port.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto start = std::chrono::steady_clock::now();
    // Opening a FIFO for writing normally blocks until a reader opens it, so without a bound of
    // its own whoisd would hang here. The 10 s limit given to the run is well above the expected 3
    // s, so the program's own bound is what gets measured.
    ProgramResult run = RunWhoisd({"--records", Records(), "--port", "0", "--port-file", fifo},
                                  work_.path(), 10000);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.exitCode, 1) << run.errors;
    EXPECT_NE(run.errors.find("no reader opened within 3 seconds"), std::string::npos)
        << run.errors;
    EXPECT_GE(waited, std::chrono::milliseconds(2900));
    EXPECT_LT(waited, std::chrono::seconds(6));
    EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
}

TEST_F(WhoisdTest, StopsCleanlyOnSigtermAndSigint) {
    // At one kilobyte every 200 ms these 64 chunks need 63 pauses, about 12.6 s. The answer
    // therefore can't finish by itself within the 2 s allowed for stopping, and the signal has to
    // cut it short.
    AddRecord("slow.test", GeneratedAnswer(64 * 1024));
    for (int signal : {SIGTERM, SIGINT}) {
        WhoisdProcess server(Records(), work_.path(), {"--delay-ms", "200"});
        ASSERT_TRUE(server.running()) << server.ErrorText();
        // One connection waiting for its line, one in the middle of a slow answer.
        int idle = ConnectLoopback(server.port());
        int busy = ConnectLoopback(server.port());
        ASSERT_GE(idle, 0);
        ASSERT_GE(busy, 0);
        SendAllBytes(busy, "slow.test\r\n");
        // The pause gives the server time to accept both connections and begin the slow answer
        // before the signal comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));

        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(server.Terminate(3000, signal), 0) << strsignal(signal);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        close(idle);
        close(busy);
    }
}

TEST_F(WhoisdTest, RefusesABadCommandLine) {
    // Status 2 stands for options that are wrong in themselves: missing, unknown or with a
    // malformed value, such as port 70000, which is above 65535. Status 1 stands for a well-formed
    // command line whose folder or address can't be used. An empty port file name is an error and
    // is not taken as leaving the option out.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } cases[] = {
        {{}, 2, "--records DIR is required"},
        {{"--records"}, 2, "missing value"},
        {{"--records", Records(), "--port", "http"}, 2, "bad value for --port"},
        {{"--records", Records(), "--port", "70000"}, 2, "bad value for --port"},
        {{"--records", Records(), "--frobnicate", "1"}, 2, "unknown option"},
        {{"--records", work_.File("missing")}, 1, "does not exist"},
        {{"--records", Records(), "--bind", "not-an-address"}, 1, "bad --bind address"},
        {{"--records", Records(), "--port-file", ""}, 2, "--port-file needs a file name"},
    };
    for (const auto& c : cases) {
        ProgramResult result = RunWhoisd(c.args, work_.path());
        EXPECT_EQ(result.exitCode, c.exitCode) << result.errors;
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
    }
    // Help that was asked for is a success: status 0, with the usage text on standard output and
    // not among the errors.
    ProgramResult help = RunWhoisd({"--help"}, work_.path());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("usage: whoisd --records DIR"), std::string::npos);
}

}  // namespace
