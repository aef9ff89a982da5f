// The lookup engine end to end over real loopback sockets: what the server receives, how an
// answer becomes list entries, every way an answer can arrive or fail to, and the error boxes.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "answer_lines.h"
#include "script_server.h"
#include "temp_dir.h"

#include "engine_harness.h"

namespace {

using winlayer::headless::MessageBoxRecord;

// One lookup of `name` against a server running `steps`; the entries it listed.
struct LookupRun {
    std::vector<std::string> entries;
    std::vector<std::string> queries;
    std::vector<MessageBoxRecord> boxes;
    bool ended = false;
    bool fileLeft = false;
};

LookupRun RunLookup(const std::string& name, std::vector<ScriptStep> steps, int timeoutMs = 20000) {
    ScopedTempDir dir;
    ScriptServer server(std::move(steps));
    EngineHarness harness(server.port());
    LookupRun run;
    run.ended = harness.Lookup(name, timeoutMs);
    run.entries = harness.Entries();
    server.WaitForQueries(1, 2000);
    run.queries = server.Queries();
    run.boxes = harness.Boxes();
    run.fileLeft = !harness.temp().Files().empty() || !FolderEntries(dir.path()).empty();
    return run;
}

TEST(EngineQuery, ServerReceivesTheNameByteForByteThenCrLf) {
    const std::string cases[] = {
        "Example.COM",              // case unchanged
        "   ",                      // blanks only are a name like any other
        std::string(1023, 'q'),     // the longest name the field holds
        "m\xfcnchen.de \xe9t\xe9",  // 8-bit bytes
        " leading and trailing ",
    };
    for (const std::string& name : cases) {
        LookupRun run = RunLookup(name, {Send("ok\r\n"), Close()});
        ASSERT_TRUE(run.ended) << name;
        ASSERT_EQ(run.queries.size(), 1u) << name;
        EXPECT_EQ(run.queries[0], name + "\r\n") << "name of " << name.size() << " bytes";
        EXPECT_EQ(run.entries, std::vector<std::string>{"ok"});
        EXPECT_TRUE(run.boxes.empty());
    }
}

TEST(EngineListing, AnswerBytesBecomeEntries) {
    struct Case {
        const char* what;
        std::string answer;
        std::vector<std::string> entries;
    };
    std::string longLine(3000, 'x');
    std::string split(1022, 's');  // the CR is the 1023rd byte, its LF the next piece
    const Case cases[] = {
        {"CR LF lines", "Domain: A\r\nRegistrar: B\r\n", {"Domain: A", "Registrar: B"}},
        {"LF lines", "one\ntwo\n", {"one", "two"}},
        {"no line end at the end", "one\r\nlast", {"one", "last"}},
        {"empty lines", "a\r\n\r\n\nb\r\n", {"a", "", "", "b"}},
        {"CR inside a line stays", "a\rb\r\n", {"a\rb"}},
        {"a 3000-byte line in pieces",
         longLine + "\r\nend\r\n",
         {std::string(1023, 'x'), std::string(1023, 'x'), std::string(954, 'x'), "end"}},
        {"CR LF split by the limit", split + "\r\nnext\n", {split, "", "next"}},
        {"a zero byte cuts the entry", std::string("ab\0cd\r\nnext\r\n", 13), {"ab", "next"}},
        {"tabs are kept in the text", "Name:\tvalue\t\tx\r\n", {"Name:\tvalue\t\tx"}},
        {"nothing at all", "", {}},
    };
    for (const Case& c : cases) {
        LookupRun run = RunLookup("example.com", {Send(c.answer), Close()});
        ASSERT_TRUE(run.ended) << c.what;
        EXPECT_EQ(run.entries, c.entries) << c.what;
        EXPECT_EQ(run.entries, ExpectedEntries(c.answer)) << c.what;
        EXPECT_FALSE(run.fileLeft) << c.what << ": the scratch file stays behind";
    }
}

TEST(EngineListing, EveryRealAnswerIsListedLineForLine) {
    std::vector<std::string> files = SampleFiles();
    if (files.empty()) {
        GTEST_SKIP() << "no sample answers at " QUORVEL_SAMPLES_DIR;
    }
    for (const std::string& path : files) {
        std::string answer = ReadFileBytes(path);
        // Chunks of odd sizes, so that lines and CR LF pairs straddle the reads.
        LookupRun run = RunLookup("sample", {SendInChunks(answer, 777, 0), Close()});
        ASSERT_TRUE(run.ended) << path;
        EXPECT_EQ(run.entries, ExpectedEntries(answer)) << path;
    }
}

TEST(EngineDelivery, EveryByteArrivesHoweverTheAnswerIsSent) {
    std::string answer;
    for (int i = 0; i < 40; i++) {
        answer += "line " + std::to_string(i) + "\r\n";
    }
    struct Case {
        const char* what;
        std::vector<ScriptStep> steps;
    };
    const Case cases[] = {
        {"one write, then close at once", {Send(answer), Close()}},
        {"small chunks with pauses", {SendInChunks(answer, 7, 5), Close()}},
        {"a pause before the close", {Send(answer), Pause(300), Close()}},
    };
    for (const Case& c : cases) {
        LookupRun run = RunLookup("example.com", c.steps);
        ASSERT_TRUE(run.ended) << c.what;
        EXPECT_EQ(run.entries, ExpectedEntries(answer)) << c.what;
    }
}

TEST(EngineDelivery, TenMegabytesOfHundredThousandLines) {
    auto start = std::chrono::steady_clock::now();
    LookupRun run = RunLookup("big.example", {SendGeneratedLines(100000), Close()}, 60000);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("10 MB answer, Find to the last of 100,000 lines listed: %.3f s\n", seconds);
    ASSERT_TRUE(run.ended);
    ASSERT_EQ(run.entries.size(), 100000u);
    EXPECT_EQ(run.entries.front(), GeneratedLine(0));
    EXPECT_EQ(run.entries[54321], GeneratedLine(54321));
    EXPECT_EQ(run.entries.back(), GeneratedLine(99999));
    EXPECT_FALSE(run.fileLeft);
}

TEST(EngineDelivery, ResetHalfWayKeepsWhatArrivedAndReturnsToIdle) {
    LookupRun run =
        RunLookup("example.com", {Send("first\r\nsecond\r\n"), Pause(300), ResetConnection()});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.entries, (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(RetrievalIdle);
    EXPECT_EQ(winlayer::OpenSocketCount(), 0);
}

TEST(EngineDelivery, SilentServerIsGivenUpAfterTheBound) {
    ScopedTempDir dir;
    ScriptServer server({Send("partial\r\n"), StayOpen()});
    EngineHarness harness(server.port());
    // Let the layer's clock run fast, so that the minute of silence passes in well under a
    // second of real time.
    winlayer::SetClockRate(600);
    ASSERT_TRUE(harness.Lookup("example.com", 20000));
    EXPECT_EQ(harness.Entries(), std::vector<std::string>{"partial"});
    EXPECT_TRUE(RetrievalIdle);
}

TEST(EngineDelivery, RefusedConnectShowsNothingAndTheNextFindWorks) {
    ScopedTempDir dir;
    int closedPort;
    {
        ScriptServer probe({Close()});
        closedPort = probe.port();
    }
    EngineHarness harness(closedPort);
    ASSERT_TRUE(harness.Lookup("example.com"));
    EXPECT_TRUE(harness.Boxes().empty());
    EXPECT_TRUE(RetrievalIdle);
    EXPECT_EQ(winlayer::OpenSocketCount(), 0);

    ScriptServer server({Send("found\r\n"), Close()});
    winlayer::SetNetMap("whois.internic.net:43=127.0.0.1:" + std::to_string(server.port()));
    ASSERT_TRUE(harness.Lookup("example.com"));
    EXPECT_EQ(harness.Entries(), std::vector<std::string>{"found"});
}

TEST(EngineFailures, EachFailureShowsItsBoxAndLeavesTheProgramIdle) {
    struct Case {
        const char* what;
        winlayer::Fault fault;
        std::vector<std::pair<std::string, std::string>> boxes;  // text, caption, in order
    };
    const Case cases[] = {
        {"unknown host",
         winlayer::Fault::GetHostByName,
         {{"Error #3: unknown host.", "ConnectToSystem()"},
          {"Error #3: unknown host.", "Connect()"}}},
        {"no socket",
         winlayer::Fault::Socket,
         {{"Error #2: cannot create a socket.", "WinMain()"}}},
        {"no worker thread",
         winlayer::Fault::CreateThread,
         {{"Error #5: cannot create thread. Search failed.", "CreateThread()"}}},
    };
    for (const Case& c : cases) {
        ScopedTempDir dir;
        ScriptServer server({Send("never listed\r\n"), Close()});
        EngineHarness harness(server.port());
        winlayer::FailNext(c.fault);
        harness.Lookup("example.com");
        ASSERT_TRUE(harness.PumpUntil(
            [&] { return harness.Boxes().size() >= c.boxes.size() && LookupEnded(); }, 10000))
            << c.what;
        harness.PumpFor(100);
        std::vector<MessageBoxRecord> boxes = harness.Boxes();
        ASSERT_EQ(boxes.size(), c.boxes.size()) << c.what;
        for (size_t i = 0; i < boxes.size(); i++) {
            EXPECT_EQ(boxes[i].text, c.boxes[i].first) << c.what;
            EXPECT_EQ(boxes[i].caption, c.boxes[i].second) << c.what;
            EXPECT_EQ(boxes[i].style, (UINT)MB_OK) << c.what;
            EXPECT_EQ(boxes[i].owner, harness.dialog()) << c.what;
        }
        EXPECT_TRUE(harness.Entries().empty()) << c.what;
        EXPECT_TRUE(RetrievalIdle) << c.what;
        EXPECT_EQ(winlayer::OpenSocketCount(), 0) << c.what;

        // The failure leaves nothing behind: the next lookup works.
        ASSERT_TRUE(harness.Lookup("example.com")) << c.what;
        EXPECT_EQ(harness.Entries(), std::vector<std::string>{"never listed"}) << c.what;
    }
}

TEST(EngineFailures, NoScratchFileShowsErrorSixFromTheWorkerAndListsNothing) {
    ScopedTempDir dir;
    ScriptServer server({Send("lost\r\n"), StayOpen()});
    EngineHarness harness(server.port());
    // A temporary folder below a plain file: nothing can be created there, not even by root.
    FILE* plain = fopen(dir.File("plain").c_str(), "wb");
    ASSERT_NE(plain, nullptr);
    fclose(plain);
    harness.temp().PointAt(dir.File("plain/tmp"));
    SendMessageA(harness.list(), LB_ADDSTRING, 0, (LPARAM) "the last answer");

    ASSERT_TRUE(harness.Lookup("example.com"));
    ASSERT_TRUE(harness.PumpUntil([&] { return harness.Boxes().size() == 1; }, 5000));
    MessageBoxRecord box = harness.Boxes()[0];
    EXPECT_EQ(box.text, "Error #6: cannot open file.");
    EXPECT_EQ(box.caption, "DumpFileIntoListBox()");
    EXPECT_EQ(box.owner, harness.dialog()) << "owned by the open lookup dialog";
    EXPECT_NE(box.threadId, harness.mainThread()) << "error 6 is shown by the worker";
    EXPECT_TRUE(harness.Entries().empty());
    EXPECT_TRUE(RetrievalIdle);
    EXPECT_EQ(winlayer::OpenSocketCount(), 0);
    for (const std::string& query : server.Queries()) {
        EXPECT_EQ(query, "") << "nothing is asked without a file for the answer";
    }
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"plain"});

    // With a temporary folder again, the next lookup works.
    harness.temp().PointAt(harness.temp().path());
    ScriptServer next({Send("found\r\n"), Close()});
    winlayer::SetNetMap("whois.internic.net:43=127.0.0.1:" + std::to_string(next.port()));
    ASSERT_TRUE(harness.Lookup("example.com"));
    EXPECT_EQ(harness.Entries(), std::vector<std::string>{"found"});
    EXPECT_EQ(harness.Boxes().size(), 1u);
    EXPECT_TRUE(harness.temp().Files().empty());
}

TEST(EngineNotifications, LateAndForeignNotificationsChangeNothing) {
    ScopedTempDir dir;
    ScriptServer server({Send("one\r\n"), Close()});
    EngineHarness harness(server.port());
    ASSERT_TRUE(harness.Lookup("example.com"));
    ASSERT_TRUE(server.WaitForFinished(1, 2000));

    // A connect or close notification for a socket that is gone starts nothing.
    PostMessageA(MainWindow, WM_SOCKETNOTIFY, (WPARAM)12345, FD_CONNECT);
    PostMessageA(MainWindow, WM_SOCKETNOTIFY, (WPARAM)12345, FD_CLOSE);
    harness.PumpFor(200);
    EXPECT_FALSE(RetrievalRunning);
    EXPECT_TRUE(RetrievalIdle);
    EXPECT_EQ(server.ConnectionCount(), 1u);
    EXPECT_EQ(harness.Entries(), std::vector<std::string>{"one"});
}

TEST(EngineNotifications, SecondStartWhileCapturingStartsNothing) {
    ScopedTempDir dir;
    ScriptServer server({Send("slow\r\n"), Pause(600), Send("done\r\n"), Close()});
    EngineHarness harness(server.port());
    snprintf(QueryName, sizeof QueryName, "first");
    ASSERT_EQ(StartLookup(), 0);
    ASSERT_TRUE(harness.PumpUntil([] { return !RetrievalIdle; }, 5000));
    // (The name is left alone: the running worker still reads it.)
    EXPECT_NE(StartLookup(), 0);
    ASSERT_TRUE(harness.PumpUntil(LookupEnded, 10000));
    EXPECT_EQ(server.ConnectionCount(), 1u);
    EXPECT_EQ(harness.Entries(), (std::vector<std::string>{"slow", "done"}));
}

TEST(EngineNotifications, NewRetrievalEmptiesTheListFirst) {
    ScopedTempDir dir;
    ScriptServer server({Send("answer\r\n"), Close()});
    EngineHarness harness(server.port());
    for (int i = 0; i < 500; i++) {
        SendMessageA(harness.list(), LB_ADDSTRING, 0, (LPARAM) "old entry");
    }
    ASSERT_TRUE(harness.Lookup("example.com"));
    EXPECT_EQ(harness.Entries(), std::vector<std::string>{"answer"});
}

// The processors each thread of the process may run on, by thread id, as /proc shows them.
std::map<pid_t, std::string> AllowedProcessorsOfEveryThread() {
    std::map<pid_t, std::string> allowed;
    for (const std::string& task : FolderEntries("/proc/self/task")) {
        std::ifstream status("/proc/self/task/" + task + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("Cpus_allowed_list:", 0) == 0) {
                allowed[std::atoi(task.c_str())] =
                    line.substr(line.find_first_not_of(" \t", std::strlen("Cpus_allowed_list:")));
            }
        }
    }
    return allowed;
}

// Sets the processors of every thread of the process, as `taskset -a -p` does.
bool SetProcessorsOfEveryThread(const cpu_set_t& set) {
    bool all = true;
    for (const std::string& task : FolderEntries("/proc/self/task")) {
        all = sched_setaffinity(std::atoi(task.c_str()), sizeof set, &set) == 0 && all;
    }
    return all;
}

// A user who moves the running program to one processor finds every later lookup's worker
// there too, as a thread started then by the system would be: here after a first lookup, so
// that a worker the layer might have made ready before the move would show.
TEST(EngineThreads, ALookupsWorkerRunsWhereTheProgramWasMoved) {
    cpu_set_t original;
    CPU_ZERO(&original);
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    if (CPU_COUNT(&original) < 2) {
        std::printf("Only one processor to run on: every thread runs there, nothing to check\n");
        return;
    }
    int last = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++) {
        if (CPU_ISSET(cpu, &original))
            last = cpu;
    }
    ScopedTempDir dir;
    ScriptServer first({Send("first\r\n"), Close()});
    EngineHarness harness(first.port());
    ASSERT_TRUE(harness.Lookup("first.example"));

    ScriptServer held({Send("held\r\n"), StayOpen()});
    ASSERT_TRUE(
        winlayer::SetNetMap("whois.internic.net:43=127.0.0.1:" + std::to_string(held.port())));
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(last, &one);
    ASSERT_TRUE(SetProcessorsOfEveryThread(one));
    snprintf(QueryName, sizeof QueryName, "second.example");
    ASSERT_EQ(StartLookup(), 0);
    // The worker has sent the query and waits for the rest of the answer.
    ASSERT_TRUE(harness.PumpUntil([&] { return held.Queries().size() == 1; }, 10000));
    EXPECT_TRUE(RetrievalRunning);
    std::map<pid_t, std::string> allowed = AllowedProcessorsOfEveryThread();
    held.Stop();
    ASSERT_TRUE(harness.PumpUntil(LookupEnded, 10000));
    SetProcessorsOfEveryThread(original);

    EXPECT_EQ(harness.Entries(), std::vector<std::string>{"held"});
    for (const auto& [thread, processors] : allowed) {
        EXPECT_EQ(processors, std::to_string(last)) << "thread " << thread;
    }
}

double ProcessCpuSeconds() {
    struct timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

TEST(EngineCost, AnAnswerTricklingInCostsNextToNoCpu) {
    ScopedTempDir dir;
    std::string answer;
    while (answer.size() < 4096) {
        answer += "Trickling line " + std::to_string(answer.size()) + "\r\n";
    }
    answer.resize(4096);
    // 4 KB over about 3 seconds: 64 chunks of 64 bytes, 47 ms apart.
    ScriptServer server({SendInChunks(answer, 64, 47), Close()});
    EngineHarness harness(server.port());
    double before = ProcessCpuSeconds();
    ASSERT_TRUE(harness.Lookup("example.com", 20000));
    double used = ProcessCpuSeconds() - before;
    EXPECT_EQ(harness.Entries(), ExpectedEntries(answer));
    // The server and the test's own polling share this process: the bound is generous, a
    // spinning capture would use the whole three seconds.
    EXPECT_LT(used, 0.5) << "CPU seconds for a 3-second answer";
    std::printf("4 KB answer over 3 s: %.4f CPU seconds\n", used);
}

TEST(ReportErrorBoxes, NumberTextAndCaption) {
    ScopedTempDir dir;
    EngineHarness harness(0);
    const std::pair<int, const char*> cases[] = {
        {0, "Error #0: unknown error."},
        {-7, "Error #-7: unknown error."},
        {1, "Error #1: cannot initialize WinSock stack."},
        {2, "Error #2: cannot create a socket."},
        {3, "Error #3: unknown host."},
        {4, "Error #4: name not specified."},
        {5, "Error #5: cannot create thread. Search failed."},
        {6, "Error #6: cannot open file."},
        {7, "Error #7: unknown error."},
        {8, "Error #8: unknown error."},
    };
    for (const auto& [number, text] : cases) {
        ReportError(number, "Caller(with) parentheses()");
    }
    std::vector<MessageBoxRecord> boxes = harness.Boxes();
    ASSERT_EQ(boxes.size(), std::size(cases));
    for (size_t i = 0; i < boxes.size(); i++) {
        EXPECT_EQ(boxes[i].text, cases[i].second);
        EXPECT_EQ(boxes[i].caption, "Caller(with) parentheses()");
        EXPECT_EQ(boxes[i].style, (UINT)MB_OK);
        EXPECT_EQ(boxes[i].owner, harness.dialog());
        EXPECT_EQ(boxes[i].threadId, harness.mainThread());
    }
}

}  // namespace
