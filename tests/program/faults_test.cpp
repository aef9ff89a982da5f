// Servers and machines that misbehave, against the whole program (the real WinMain and lookup
// dialog): however the server behaves, the lookup ends with the dialog closable, no socket,
// worker thread or scratch file left behind, nothing in the working folder touched, nothing of
// the answer reaching the screen as a control byte, and the list holding exactly the lines of
// the bytes that were captured. An answer that may be incomplete is listed and then said to be.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "answer_lines.h"
#include "script_server.h"
#include "wait_for.h"

#include "program_session.h"

namespace {

using namespace std::string_literals;

// The first byte on screen that a terminal would take as a control: C0, DEL, or C1 (which
// reaches the screen as UTF-8 C2 80..C2 9F). Empty when there is none.
std::string ControlOnScreen() {
    std::vector<std::string> rows = hl::Screen();
    for (size_t y = 0; y < rows.size(); y++) {
        const std::string& row = rows[y];
        for (size_t x = 0; x < row.size(); x++) {
            unsigned char byte = static_cast<unsigned char>(row[x]);
            bool c1 = byte == 0xc2 && x + 1 < row.size() &&
                      static_cast<unsigned char>(row[x + 1]) >= 0x80 &&
                      static_cast<unsigned char>(row[x + 1]) <= 0x9f;
            if (byte < 0x20 || byte == 0x7f || c1) {
                return "row " + std::to_string(y) + " byte " + std::to_string(x) + " is " +
                       std::to_string(byte);
            }
        }
    }
    return "";
}

// The one box after the listing that says the answer may be incomplete. Dismisses it.
void ExpectToldIncomplete(const std::string& text) {
    ASSERT_TRUE(hl::WaitForMessageBoxes(1, 10000)) << "no box; expected: " << text;
    hl::WaitIdle();
    std::vector<hl::MessageBoxRecord> boxes = hl::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u) << boxes[0].text;
    EXPECT_EQ(boxes[0].text, text);
    EXPECT_EQ(boxes[0].caption, "Status");
    EXPECT_EQ(boxes[0].style, (UINT)MB_ICONEXCLAMATION);
    EXPECT_EQ(boxes[0].owner, ProgramLookupDialog()) << "the box is the open dialog's";
    EXPECT_TRUE(hl::DismissMessageBox());
    EXPECT_TRUE(hl::WaitUntil(LookupEnded, 5000));
    hl::WaitIdle();
    EXPECT_EQ(hl::MessageBoxes().size(), 1u) << "only one box";
    hl::ClearMessageBoxes();
}

// What every lookup must leave, whatever the server did; the list is checked by the caller.
void ExpectCleanEnd(ProgramSession& session, int threadsBefore) {
    EXPECT_TRUE(RetrievalIdle);
    EXPECT_EQ(winlayer::OpenSocketCount(), 0);
    EXPECT_TRUE(WaitFor([&] { return hl::LiveThreadCount() == threadsBefore; }, 5000))
        << hl::LiveThreadCount() << " threads, " << threadsBefore << " before the lookup";
    EXPECT_EQ(session.temp().Files(), std::vector<std::string>{}) << "left in the temporary folder";
    EXPECT_TRUE(hl::MessageBoxes().empty()) << hl::MessageBoxes().front().text;
    EXPECT_EQ(ControlOnScreen(), "") << session.Screen();

    // Closable at once: Esc ends the dialog, with no "Retrieval still in progress." box.
    hl::Key(VK_ESCAPE);
    EXPECT_TRUE(hl::WaitIdle());
    EXPECT_FALSE(session.LookupDialogOpen()) << session.Screen();
    EXPECT_TRUE(hl::MessageBoxes().empty());
}

// A file size limit on the process (RLIMIT_FSIZE, with SIGXFSZ ignored so that a write past it
// fails instead of ending the process), lifted again at the end of the scope.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) : active_(bytes > 0) {
        if (!active_) {
            return;
        }
        previousSignal_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        struct rlimit limit = previous_;
        limit.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~ScopedFileSizeLimit() {
        if (active_) {
            setrlimit(RLIMIT_FSIZE, &previous_);
            signal(SIGXFSZ, previousSignal_);
        }
    }

private:
    bool active_;
    struct rlimit previous_ = {};
    void (*previousSignal_)(int) = SIG_DFL;
};

const char kReset[] = "The connection was reset by the server: the answer may be incomplete.";
const char kSilent[] = "The server sent nothing for 60 seconds: the answer may be incomplete.";
const char kTooLong[] =
    "The server was still sending after 5 minutes: the answer may be incomplete.";
const char kTooLarge[] = "The server sent more than 100000 bytes: the answer may be incomplete.";
const char kWriteFailed[] =
    "The answer could not be written in full to the temporary folder: the answer may be "
    "incomplete.";

constexpr size_t kAll = std::string::npos;
constexpr size_t kSomePrefix = std::string::npos - 1;

struct ServerBehaviour {
    const char* what;
    std::vector<ScriptStep> steps;  // none: nothing listens, the connect is refused
    std::string arrives;            // the bytes the server sends
    const char* told = "";          // the box that says the answer may be incomplete, if any
    ScriptOptions options = {};
    double clockRate = 1;  // the layer's clock, sped up to pass the program's time bounds
    size_t listed = kAll;  // the first bytes of `arrives` that are listed (kSomePrefix: 1 or more)
    unsigned long captureLimit = CAPTURE_SIZE_LIMIT;  // the capture's size bound for the case
    rlim_t fileSizeLimit = 0;                         // the process's file size limit (0: none)
};

// How ctest and GoogleTest show a row: by what it is.
void PrintTo(const ServerBehaviour& behaviour, std::ostream* out) {
    *out << behaviour.what;
}

std::string LinesOf(int count, const char* text) {
    std::string lines;
    for (int i = 0; i < count; i++) {
        lines += text + std::to_string(i) + "\r\n";
    }
    return lines;
}

// The entries match some prefix of `bytes` of at least one byte. Empty when they do.
std::string MatchesSomePrefix(const std::vector<std::string>& entries, const std::string& bytes) {
    for (size_t n = 1; n < bytes.size(); n++) {
        if (ExpectedEntries(bytes.substr(0, n)) == entries) {
            return "";
        }
    }
    return std::to_string(entries.size()) + " entries, no prefix of the answer gives them";
}

// Every way a server can behave that the program must survive, one row each.
std::vector<ServerBehaviour> ServerBehaviours() {
    const std::string answer = LinesOf(20, "Registrar:\tExample ");
    const std::string part = "Domain Name: EXAMPLE.COM\r\nRegistry Domain ID: 123";
    const std::string oddBytes =
        "nul\0cuts this entry short\r\n"
        "\x1b[2J\x1b[31mred\x1b[0m and a title \x1b]0;owned\x07\r\n"
        "invalid UTF-8 \xff\xfe \xc3\x28 \xe2\x82 \xed\xa0\x80 \xf4\x90\x80\x80 \xc0\xaf\r\n"
        "C1 \x80\x9b\x9f, DEL \x7f, BS \x08, CR\rinside, FF \x0c, VT \x0b\r\n"
        "valid UTF-8 m\xc3\xbcnchen \xe4\xb8\xad\xe6\x96\x87 and Latin-1 m\xfcnchen\r\n"
        "last\r\n"s;
    const std::string longLines = std::string(1023, 'a') + "\r\n" + std::string(1024, 'b') + "\n" +
                                  std::string(5000, 'c') + "\r\n" + "end without LF";
    const std::string trickled = LinesOf(12, "one byte at a time ");
    const std::string endless = GeneratedAnswer(300000);  // what the first bytes of it are
    const std::string slowForever = LinesOf(200, "a byte a second ");
    ScriptOptions atOnce;
    atOnce.readQuery = false;

    return {
        {"refused", {}, ""},
        {.what = "reset on accept, before the first byte",
         .steps = {ResetConnection()},
         .arrives = "",
         .told = kReset,
         .options = atOnce},
        {.what = "reset after part of the answer",
         .steps = {Send(part), Pause(200), ResetConnection()},
         .arrives = part,
         .told = kReset},
        {"close right after the last byte", {Send(answer), Close()}, answer},
        {.what = "answer and close on accept, before the query is read",
         .steps = {Send(answer), Close()},
         .arrives = answer,
         .options = atOnce},
        {.what = "silent for longer than the bound",
         .steps = {Send(part), StayOpen()},
         .arrives = part,
         .told = kSilent,
         .clockRate = 100},
        {.what = "a byte a second for longer than the time bound",
         .steps = {SendInChunks(slowForever, 1, 20), Close()},
         .arrives = slowForever,
         .told = kTooLong,
         .clockRate = 50,
         .listed = kSomePrefix},
        {.what = "an endless stream, cut at the size bound",
         .steps = {SendGeneratedBytes(1ULL << 40), Close()},
         .arrives = endless,
         .told = kTooLarge,
         .listed = 100000,
         .captureLimit = 100000},
        {.what = "exactly as much as the size bound, then close",
         .steps = {SendGeneratedBytes(100000), Close()},
         .arrives = GeneratedAnswer(100000),
         .captureLimit = 100000},
        {.what = "a file that cannot grow past 64 KB",
         .steps = {SendGeneratedBytes(300000), Close()},
         .arrives = endless,
         .told = kWriteFailed,
         .listed = 65536,
         .fileSizeLimit = 65536},
        {"nothing, then close", {Close()}, ""},
        {"NUL, ESC, C1 and invalid UTF-8 bytes",
         {SendInChunks(oddBytes, 13, 0), Close()},
         oddBytes},
        {"lines of 1023, 1024 and 5,000 bytes",
         {SendInChunks(longLines, 1000, 0), Close()},
         longLines},
        {"1-byte chunks", {SendInChunks(trickled, 1, 1), Close()}, trickled},
    };
}

// A name for ctest of a row's description: its words run together, capitalised.
std::string RowName(const ::testing::TestParamInfo<ServerBehaviour>& row) {
    std::string name;
    bool capital = true;
    for (const char* c = row.param.what; *c != '\0'; c++) {
        if (std::isalnum(static_cast<unsigned char>(*c))) {
            name += capital ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
            capital = false;
        } else {
            capital = true;
        }
    }
    return name;
}

// One table, each row a test of its own, so that ctest can run the rows side by side.
class ProgramServerFaults : public ::testing::TestWithParam<ServerBehaviour> {};

TEST_P(ProgramServerFaults, EveryServerBehaviourEndsCleanWithWhatArrivedListed) {
    const ServerBehaviour& behaviour = GetParam();
    int refusedPort = 0;
    if (behaviour.steps.empty()) {
        ScriptServer gone({Close()});
        refusedPort = gone.port();
    }
    std::unique_ptr<ScriptServer> server;
    if (!behaviour.steps.empty()) {
        server = std::make_unique<ScriptServer>(behaviour.steps, behaviour.options);
    }
    ProgramSession session(server ? server->port() : refusedPort);
    ASSERT_TRUE(session.OpenLookupDialog()) << session.Screen();
    int threadsBefore = hl::LiveThreadCount();

    CaptureSizeLimit = behaviour.captureLimit;
    winlayer::SetClockRate(behaviour.clockRate);
    bool ended;
    {
        ScopedFileSizeLimit fileLimit(behaviour.fileSizeLimit);
        ended = session.Find("example.com", 30000);
        if (behaviour.told[0] != '\0') {
            ended = ended && hl::WaitForMessageBoxes(1, 10000);
        }
    }
    winlayer::SetClockRate(1);
    CaptureSizeLimit = CAPTURE_SIZE_LIMIT;
    ASSERT_TRUE(ended) << session.Screen();

    // Read while the box (if any) is still up: the listing comes first.
    std::vector<std::string> entries = session.Entries();
    if (behaviour.listed == kSomePrefix) {
        EXPECT_EQ(MatchesSomePrefix(entries, behaviour.arrives), "");
    } else {
        EXPECT_EQ(entries, ExpectedEntries(behaviour.arrives.substr(0, behaviour.listed)));
    }
    if (behaviour.told[0] != '\0') {
        ExpectToldIncomplete(behaviour.told);
    }
    ExpectCleanEnd(session, threadsBefore);
    EXPECT_EQ(FolderEntries(session.work().path()), std::vector<std::string>{})
        << "the program writes nothing in its working folder";
}

INSTANTIATE_TEST_SUITE_P(Servers, ProgramServerFaults, ::testing::ValuesIn(ServerBehaviours()),
                         RowName);

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// What a file of the working folder named as the old scratch file was: the lookup neither
// reads it as the answer nor changes, follows or removes it.
TEST(ProgramFaults, NothingInTheWorkingFolderIsReadOrChanged) {
    struct Plant {
        const char* what;
        std::function<void(const ScopedTempDir&)> make;
    };
    const Plant plants[] = {
        {"a user's own file",
         [](const ScopedTempDir& dir) { std::ofstream(dir.File("whois")) << "my notes\r\n"; }},
        {"a readable file that cannot be written",
         [](const ScopedTempDir& dir) {
             std::ofstream(dir.File("whois")) << "planted answer\r\n";
             chmod(dir.File("whois").c_str(), 0444);
         }},
        {"a link to another file",
         [](const ScopedTempDir& dir) {
             std::ofstream(dir.File("target")) << "precious\r\n";
             ASSERT_EQ(symlink("target", dir.File("whois").c_str()), 0);
         }},
        {"a dangling link",
         [](const ScopedTempDir& dir) {
             ASSERT_EQ(symlink("nowhere", dir.File("whois").c_str()), 0);
         }},
        {"an empty folder",
         [](const ScopedTempDir& dir) { mkdir(dir.File("whois").c_str(), 0755); }},
    };
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.what);
        ScriptServer server({Send("Domain Name: EXAMPLE.COM\r\n"), Close()});
        ProgramSession session(server.port());
        const ScopedTempDir& work = session.work();
        plant.make(work);
        auto snapshot = [&work] {
            std::string state;
            for (const std::string& name : FolderEntries(work.path())) {
                struct stat info;
                lstat(work.File(name).c_str(), &info);
                char link[256] = "";
                readlink(work.File(name).c_str(), link, sizeof link - 1);
                state += name + " mode " + std::to_string(info.st_mode) + " -> " + link + ": " +
                         FileBytes(work.File(name)) + "\n";
            }
            return state;
        };
        std::string before = snapshot();

        ASSERT_TRUE(session.OpenLookupDialog());
        ASSERT_TRUE(session.Find("example.com"));
        EXPECT_EQ(session.Entries(), std::vector<std::string>{"Domain Name: EXAMPLE.COM"});
        EXPECT_TRUE(hl::MessageBoxes().empty()) << hl::MessageBoxes().front().text;
        EXPECT_EQ(snapshot(), before);
        EXPECT_TRUE(session.temp().Files().empty());
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORVEL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUORVEL_SANITIZED 1
#endif
#endif

// An answer far larger than any real one, generated as it is sent: the list's count and a
// sample of its entries, rather than all of it copied out of the list again. Under the
// sanitizers each of the listing's cross-thread sends costs many times more, so there the
// answer is a tenth of the size (still 156,250 entries) to stay within the test's time.
TEST(ProgramFaults, HugeAnswerIsListedWhole) {
#ifdef QUORVEL_SANITIZED
    const uint64_t bytes = 10000000;
#else
    const uint64_t bytes = 100000000;
#endif
    const uint64_t lines = bytes / (kGeneratedLineLength + 2);  // whole lines, the last one too
    ScriptServer server({SendGeneratedBytes(bytes), Close()});
    ProgramSession session(server.port());
    ASSERT_TRUE(session.OpenLookupDialog());
    int threadsBefore = hl::LiveThreadCount();
    ASSERT_TRUE(session.Find("huge.example", 110000));
    EXPECT_TRUE(hl::MessageBoxes().empty()) << hl::MessageBoxes().front().text;

    HWND list = GetDlgItem(LookupDialog, IDC_INFOLIST);
    ASSERT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), static_cast<LRESULT>(lines));
    auto entry = [list](uint64_t index) {
        char text[BUFFER_SIZE] = "";
        if (SendMessageA(list, LB_GETTEXTLEN, index, 0) < BUFFER_SIZE) {
            SendMessageA(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text));
        }
        return std::string(text);
    };
    for (uint64_t index = 0; index < lines; index += lines / 97 + 1) {
        EXPECT_EQ(entry(index), GeneratedLine(index)) << "entry " << index;
    }
    EXPECT_EQ(entry(lines - 1), GeneratedLine(lines - 1));
    ExpectCleanEnd(session, threadsBefore);
}

}  // namespace
