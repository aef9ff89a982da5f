// The soak: a thousand lookups one after another in one lookup dialog of the real program,
// against whoisd on loopback. The process's open descriptors, its threads (the system's count
// and the layer's) and its resident memory are printed at the start, every 100 lookups and at
// the end; any growth (beyond a little memory) or any lookup that does not list its whole
// answer fails it.
#include <dirent.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "answer_lines.h"
#include "proc_status.h"
#include "temp_dir.h"
#include "wait_for.h"
#include "whoisd_process.h"

#include "program_session.h"

namespace {

constexpr int kLookups = 1000;
constexpr int kReportEvery = 100;
// Resident memory may move a little as the allocator settles; a leak of even a few hundred
// bytes per lookup goes past this over the run.
constexpr long kResidentSlackKb = 2048;

struct Usage {
    int descriptors = 0;
    long threads = 0;  // the system's count for the process
    int layerThreads = 0;
    long residentKb = 0;
    int sockets = 0;
};

int OpenDescriptors() {
    int count = 0;
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) {
        return -1;
    }
    while (dirent* entry = readdir(folder)) {
        if (entry->d_name[0] != '.') {
            count++;
        }
    }
    closedir(folder);
    return count - 1;  // the folder's own descriptor
}

Usage Measure() {
    Usage usage;
    usage.descriptors = OpenDescriptors();
    usage.threads = ProcStatusField("Threads");
    usage.layerThreads = hl::LiveThreadCount();
    usage.residentKb = ProcStatusField("VmRSS");
    usage.sockets = winlayer::OpenSocketCount();
    return usage;
}

void Print(const std::string& when, const Usage& usage) {
    std::printf(
        "soak %-14s descriptors %3d  threads %3ld  layer threads %2d  sockets %d  "
        "resident %6ld KB\n",
        when.c_str(), usage.descriptors, usage.threads, usage.layerThreads, usage.sockets,
        usage.residentKb);
    std::fflush(stdout);
}

struct SoakAnswer {
    std::string name;
    std::string bytes;
    std::vector<std::string> entries;
};

// Answers of different lengths and shapes, so that each lookup's list differs from the one
// before it and a stale list cannot pass for a new one.
std::vector<SoakAnswer> WriteAnswers(const std::string& folder) {
    std::vector<SoakAnswer> answers(4);
    answers[0].name = "short.example";
    answers[0].bytes = "Domain Name: SHORT.EXAMPLE\r\nStatus: ok\r\n";
    answers[1].name = "tabs.example";
    for (int i = 0; i < 120; i++) {
        answers[1].bytes +=
            "Field " + std::to_string(i) + ":\tvalue\t" + std::to_string(i * i) + "\r\n";
    }
    answers[2].name = "long-lines.example";
    for (int i = 0; i < 6; i++) {
        answers[2].bytes += std::string(2500 + i, static_cast<char>('a' + i)) + "\n";
    }
    answers[3].name = "64k.example";
    while (answers[3].bytes.size() < 65536) {
        answers[3].bytes +=
            "Registrant Street: " + std::to_string(answers[3].bytes.size()) + " Example Road\r\n";
    }
    for (SoakAnswer& answer : answers) {
        answer.entries = ExpectedEntries(answer.bytes);
        std::ofstream(folder + "/" + answer.name, std::ios::binary) << answer.bytes;
    }
    return answers;
}

// Enter runs Find on the name now in the field; waits until that lookup has listed `answer`.
bool LookUp(ProgramSession& session, const SoakAnswer& answer) {
    SetDlgItemTextA(LookupDialog, IDC_NAME, answer.name.c_str());
    hl::Key(VK_RETURN);
    HWND list = GetDlgItem(LookupDialog, IDC_INFOLIST);
    LRESULT expected = static_cast<LRESULT>(answer.entries.size());
    bool listed = WaitFor(
        [&] { return LookupEnded() && SendMessageA(list, LB_GETCOUNT, 0, 0) == expected; }, 20000);
    return listed && session.Entries() == answer.entries;
}

TEST(Soak, ThousandLookupsInOneDialogLeaveNothingBehind) {
    ScopedTempDir dir;
    ASSERT_EQ(mkdir("records", 0755), 0);
    std::vector<SoakAnswer> answers = WriteAnswers(dir.File("records"));
    WhoisdProcess server(dir.File("records"), dir.path());
    ASSERT_TRUE(server.running()) << server.ErrorText();

    ProgramSession session(server.port());
    ASSERT_TRUE(session.OpenLookupDialog()) << session.Screen();
    // The first lookup goes through the user's whole road (click, type, Enter) and leaves the
    // focus in the name field; a first round of every answer lets the allocator and the
    // layer's lazily made parts (the socket poller) settle before the start is measured.
    ASSERT_TRUE(session.Find(answers[0].name));
    ASSERT_EQ(session.Entries(), answers[0].entries);
    for (size_t i = 1; i < answers.size(); i++) {
        ASSERT_TRUE(LookUp(session, answers[i])) << answers[i].name;
    }
    const Usage start = Measure();
    Print("start", start);

    for (int lookup = 1; lookup <= kLookups; lookup++) {
        const SoakAnswer& answer = answers[lookup % answers.size()];
        ASSERT_TRUE(LookUp(session, answer)) << "lookup " << lookup << " of " << answer.name;
        ASSERT_TRUE(hl::MessageBoxes().empty()) << hl::MessageBoxes().front().text;
        if (lookup % kReportEvery != 0) {
            continue;
        }
        // The worker of the last lookup may still be on its way out.
        WaitFor([&] { return Measure().threads <= start.threads; }, 2000);
        Usage now = Measure();
        Print(lookup == kLookups ? "end" : "after " + std::to_string(lookup), now);
        EXPECT_LE(now.descriptors, start.descriptors) << "after " << lookup << " lookups";
        EXPECT_LE(now.threads, start.threads) << "after " << lookup << " lookups";
        EXPECT_LE(now.layerThreads, start.layerThreads) << "after " << lookup << " lookups";
        EXPECT_EQ(now.sockets, 0) << "after " << lookup << " lookups";
        EXPECT_LE(now.residentKb, start.residentKb + kResidentSlackKb)
            << "after " << lookup << " lookups";
    }
    EXPECT_EQ(server.Terminate(), 0) << server.ErrorText();
}

}  // namespace
