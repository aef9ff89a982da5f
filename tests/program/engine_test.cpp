// The lookup engine end to end over real loopback sockets: what the server receives, the
// connect and its notifications, and the error boxes. The capture's own tests are in
// capture_test.cpp; how an answer's bytes become list entries is a table of the shared cases
// (tests/cases/lookup_cases.cpp).
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "script_server.h"
#include "temp_dir.h"

#include "engine_harness.h"

namespace {

using winlayer::headless::MessageBoxRecord;

TEST(EngineQuery, ServerReceivesTheNameByteForByteThenCrLf) {
    // Lookup copies the name into QueryName with snprintf, which would cut a longer name without a
    // word; 1023 characters must come through whole, so the server has to see 1025 bytes with the
    // CR LF.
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
        // Has to stop the test on failure, because the next line reads the first element.
        ASSERT_EQ(run.queries.size(), 1u) << name;
        EXPECT_EQ(run.queries[0], name + "\r\n") << "name of " << name.size() << " bytes";
        EXPECT_EQ(run.entries, std::vector<std::string>{"ok"});
        EXPECT_TRUE(run.boxes.empty());
    }
}

TEST(EngineDelivery, RefusedConnectShowsNothingAndTheNextFindWorks) {
    ScopedTempDir dir;
    // The probe server is given a free port and leaves scope at once, which yields a port number
    // where nothing should be listening any more.
    int closedPort;
    {
        ScriptServer probe({Close()});
        closedPort = probe.port();
    }
    EngineHarness harness(closedPort);
    // True means only that the lookup has ended; a refused connection counts as ended too.
    ASSERT_TRUE(harness.Lookup("example.com"));
    EXPECT_TRUE(harness.Boxes().empty());
    EXPECT_TRUE(RetrievalIdle);
    EXPECT_EQ(winlayer::OpenSocketCount(), 0);

    ScriptServer server({Send("found\r\n"), Close()});
    // Replaces the mapping made by the harness's constructor, so the same windows and engine state
    // serve the second lookup, now with a server that answers.
    winlayer::SetNetMap("whois.internic.net:43=127.0.0.1:" + std::to_string(server.port()));
    ASSERT_TRUE(harness.Lookup("example.com"));
    EXPECT_EQ(harness.Entries(), std::vector<std::string>{"found"});
}

TEST(EngineFailures, EachFailureShowsItsBoxAndLeavesTheProgramIdle) {
    struct Case {
        const char* what;
        winlayer::Fault fault;
        // An unknown host is reported twice, with a different caption each time, so the order of
        // the pairs matters.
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
        // Armed only after the server and the harness are up, so that their setup cannot use up
        // the failure meant for the lookup.
        winlayer::FailNext(c.fault);
        // The result is not checked, because the wait that follows covers both a start that fails
        // at once and a failure that shows up later through messages.
        harness.Lookup("example.com");
        ASSERT_TRUE(harness.PumpUntil(
            [&] { return harness.Boxes().size() >= c.boxes.size() && LookupEnded(); }, 10000))
            << c.what;
        // The wait above stops as soon as enough boxes have been seen. Another 100 ms of messages
        // gives a surplus box time to appear and break the exact count below.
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
        // The failure applied to one call only, so the same server now gets to deliver the line
        // that must not have been listed before.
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
    // Puts an old entry in the list, so that the empty list expected later shows that old entries
    // are cleared even when the scratch file cannot be made.
    SendMessageA(harness.list(), LB_ADDSTRING, 0, (LPARAM) "the last answer");

    ASSERT_TRUE(harness.Lookup("example.com"));
    ASSERT_TRUE(harness.PumpUntil([&] { return harness.Boxes().size() == 1; }, 5000));
    MessageBoxRecord box = harness.Boxes()[0];
    EXPECT_EQ(box.text, "Error #6: cannot open file.");
    EXPECT_EQ(box.caption, "DumpFileIntoListBox()");
    EXPECT_EQ(box.owner, harness.dialog()) << "owned by the open lookup dialog";
    // The boxes for the other numbers are not tied to a thread here, but this one must carry an id
    // different from the thread that pumps messages.
    EXPECT_NE(box.threadId, harness.mainThread()) << "error 6 is shown by the worker";
    EXPECT_TRUE(harness.Entries().empty());
    EXPECT_TRUE(RetrievalIdle);
    EXPECT_EQ(winlayer::OpenSocketCount(), 0);
    // A connection may have been made and dropped without a word, which counts as an empty query.
    // No recorded query at all passes as well.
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
    // Records pile up for the life of the harness, so a count still at 1 means that the second
    // lookup showed no box.
    EXPECT_EQ(harness.Boxes().size(), 1u);
    EXPECT_TRUE(harness.temp().Files().empty());
}

TEST(EngineNotifications, LateAndForeignNotificationsChangeNothing) {
    ScopedTempDir dir;
    ScriptServer server({Send("one\r\n"), Close()});
    EngineHarness harness(server.port());
    ASSERT_TRUE(harness.Lookup("example.com"));
    // Lets the server finish its script first, so that the connection count checked below belongs
    // to a completed exchange.
    ASSERT_TRUE(server.WaitForFinished(1, 2000));

    // A connect or close notification for a socket that is gone starts nothing.
    PostMessageA(MainWindow, WM_SOCKETNOTIFY, (WPARAM)12345, FD_CONNECT);
    PostMessageA(MainWindow, WM_SOCKETNOTIFY, (WPARAM)12345, FD_CLOSE);
    // Posted messages only sit in the queue until they are dispatched; pumping hands them to the
    // main window procedure and leaves time for anything they might wrongly start.
    harness.PumpFor(200);
    EXPECT_FALSE(RetrievalRunning);
    EXPECT_TRUE(RetrievalIdle);
    EXPECT_EQ(server.ConnectionCount(), 1u);
    EXPECT_EQ(harness.Entries(), std::vector<std::string>{"one"});
}

// Uses StartLookup directly, because harness.Lookup would pump until the first lookup had ended
// and leave no moment for a second start.
TEST(EngineNotifications, SecondStartWhileCapturingStartsNothing) {
    ScopedTempDir dir;
    ScriptServer server({Send("slow\r\n"), Pause(600), Send("done\r\n"), Close()});
    EngineHarness harness(server.port());
    snprintf(QueryName, sizeof QueryName, "first");
    ASSERT_EQ(StartLookup(), 0);
    // RetrievalIdle turning false marks the capture as under way. The 600 ms pause in the script
    // then keeps it going while the second start is tried.
    ASSERT_TRUE(harness.PumpUntil([] { return !RetrievalIdle; }, 5000));
    // (The name is left alone: the running worker still reads it.)
    EXPECT_NE(StartLookup(), 0);
    ASSERT_TRUE(harness.PumpUntil(LookupEnded, 10000));
    // One connection and both lines together show that the second start neither reached the server
    // nor disturbed the first capture.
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

// No server is needed, since ReportError is called directly on the harness's thread while the
// helper thread dismisses each box. Numbers outside 1 to 6, negative ones included, must still
// appear in the text, followed by "unknown error".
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
    // Boxes are recorded in the order shown, so once the counts agree, box i belongs to case i.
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
