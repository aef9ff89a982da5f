// The capture (lookup/capture.cpp) through the lookup engine, over real loopback sockets:
// every byte of an answer however it is sent, what is kept and why the capture ended when the
// server resets or falls silent, and what waiting for a slow answer costs. Every other way a
// capture ends (the time and size bounds, a failed write) is a row of the program's fault table
// (faults_test.cpp), which checks the reason the user is told as well.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "answer_lines.h"
#include "script_server.h"
#include "temp_dir.h"

#include "engine_harness.h"

namespace {

const char kReset[] = "The connection was reset by the server: the answer may be incomplete.";
const char kSilent[] = "The server sent nothing for 60 seconds: the answer may be incomplete.";

std::vector<std::string> BoxTexts(const std::vector<winlayer::headless::MessageBoxRecord>& boxes) {
    std::vector<std::string> texts;
    for (const auto& box : boxes) {
        texts.push_back(box.text);
    }
    return texts;
}

TEST(Capture, EveryByteArrivesHoweverTheAnswerIsSent) {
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

TEST(Capture, TenMegabytesOfHundredThousandLines) {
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

TEST(Capture, ResetHalfWayKeepsWhatArrivedAndReturnsToIdle) {
    LookupRun run =
        RunLookup("example.com", {Send("first\r\nsecond\r\n"), Pause(300), ResetConnection()});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.entries, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(BoxTexts(run.boxes), std::vector<std::string>{kReset}) << "the reason it ended";
    EXPECT_TRUE(RetrievalIdle);
    EXPECT_EQ(winlayer::OpenSocketCount(), 0);
}

TEST(Capture, SilentServerIsGivenUpAfterTheBound) {
    ScopedTempDir dir;
    ScriptServer server({Send("partial\r\n"), StayOpen()});
    EngineHarness harness(server.port());
    // Let the layer's clock run fast, so that the minute of silence passes in well under a
    // second of real time (and the five minutes of the time bound in half a second more).
    winlayer::SetClockRate(600);
    bool ended = harness.Lookup("example.com", 20000);
    winlayer::SetClockRate(1);
    ASSERT_TRUE(ended);
    EXPECT_EQ(harness.Entries(), std::vector<std::string>{"partial"});
    EXPECT_EQ(BoxTexts(harness.Boxes()), std::vector<std::string>{kSilent})
        << "the reason it ended";
    EXPECT_TRUE(RetrievalIdle);
}
double ProcessCpuSeconds() {
    struct timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

TEST(Capture, AnAnswerTricklingInCostsNextToNoCpu) {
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

}  // namespace
