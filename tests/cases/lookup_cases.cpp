// The program's behaviour as a user meets it, one table of cases for both back ends: the
// headless layer on Linux and Win32 itself under Wine. Every case talks to a scripted WHOIS
// server on loopback and reads the answer back from the dialog's list.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "answer_lines.h"
#include "program_driver.h"
#include "script_server.h"

#include "app.h"
#include "lookup.h"
#include "resource_ids.h"

namespace {

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The lookup of the last Find has ended: its socket is closed and no worker runs.
bool LookupEnded() {
    return QuerySocket == INVALID_SOCKET && !LookupInProgress();
}

std::string Answer(int lines) {
    std::string answer;
    for (int i = 1; i <= lines; i++) {
        answer += "Line " + std::to_string(i) + ":\tfield\r\n";
    }
    return answer;
}

// The program, started, with the lookup dialog open and the built-in server at `port`.
class LookupCase : public ::testing::Test {
protected:
    bool Open(int port) {
        program_ = MakeProgramDriver();
        program_->MapServer(port);
        if (!program_->Start() || !program_->OpenLookupDialog()) {
            return false;
        }
        dialog_ = program_->LookupDialog();
        return true;
    }
    void TearDown() override {
        if (program_) {
            EXPECT_EQ(program_->Stop(), 0);
        }
    }

    ProgramDriver& program() { return *program_; }

    // Types the name, presses Find and waits until the lookup has ended or a box is up.
    bool Find(const std::string& name, int timeoutMs = 20000) {
        program_->SetName(name);
        program_->Press(dialog_, IDC_FIND);
        return program_->Settle() &&
               WaitFor([&] { return LookupEnded() || !program_->OpenBoxes().empty(); },
                       timeoutMs) &&
               program_->Settle();
    }

    // Waits for the newest box, checks it against the expected one and dismisses it.
    void ExpectBox(const std::string& text, const std::string& caption, bool informationIcon,
                   HWND owner) {
        ASSERT_TRUE(WaitFor([&] { return !program_->OpenBoxes().empty(); }, 10000))
            << "no box for " << text;
        ShownBox box = program_->OpenBoxes().front();
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.caption, caption);
        EXPECT_EQ(box.informationIcon, informationIcon) << text;
        EXPECT_EQ(box.owner, owner) << text;
        ASSERT_TRUE(program_->DismissBox());
        EXPECT_TRUE(WaitFor(
            [&] {
                for (const ShownBox& open : program_->OpenBoxes()) {
                    if (open.window == box.window)
                        return false;
                }
                return true;
            },
            5000))
            << "the box stays up: " << text;
        // Whatever owns the box, a modal dialog that is still open keeps the main window
        // disabled after the box has gone.
        if (program_->LookupDialog() != NULL) {
            EXPECT_FALSE(IsWindowEnabled(program_->MainWindow()))
                << "the main window woke up under the open dialog after: " << text;
        }
    }

    std::unique_ptr<ProgramDriver> program_;
    HWND dialog_ = NULL;
};

TEST_F(LookupCase, TheRoadSendsTheNameAsTypedAndListsEveryLine) {
    std::string answer = Answer(30) + "Last line without a line end";
    ScriptServer server({Send(answer), Close()});
    ASSERT_TRUE(Open(server.port()));
    EXPECT_FALSE(IsWindowEnabled(program().MainWindow())) << "the dialog is modal";

    // Mixed case, blanks only and 8-bit bytes go out byte for byte, and only the empty name is
    // refused.
    const std::string names[] = {"Example.COM", "   ", " m\xfcnchen.example "};
    for (size_t i = 0; i < std::size(names); i++) {
        ASSERT_TRUE(Find(names[i])) << names[i];
        ASSERT_TRUE(server.WaitForQueries(i + 1, 5000));
        EXPECT_EQ(server.Queries()[i], names[i] + "\r\n");
        EXPECT_EQ(program().Entries(), ExpectedEntries(answer)) << names[i];
        EXPECT_TRUE(program().OpenBoxes().empty());
        EXPECT_FALSE(std::filesystem::exists(RESPONSE_FILE)) << "the scratch file stays behind";
    }
    EXPECT_EQ(server.ConnectionCount(), std::size(names));

    program().Press(dialog_, IDCANCEL);
    ASSERT_TRUE(WaitFor([&] { return program().LookupDialog() == NULL; }, 5000));
    EXPECT_TRUE(IsWindowEnabled(program().MainWindow()));
}

TEST_F(LookupCase, AnswerBytesBecomeEntriesLineByLine) {
    struct Case {
        const char* what;
        std::string answer;
        std::vector<std::string> entries;
    };
    std::string split(1022, 's');  // the CR is the 1023rd byte, its LF the next piece
    const Case cases[] = {
        {"CR LF and LF line ends",
         "Domain: A\r\nRegistrar: B\nlast",
         {"Domain: A", "Registrar: B", "last"}},
        {"empty lines", "a\r\n\r\n\nb\r\n", {"a", "", "", "b"}},
        {"a CR inside a line stays", "a\rb\r\n", {"a\rb"}},
        {"a zero byte cuts the entry", std::string("ab\0cd\r\nnext\r\n", 13), {"ab", "next"}},
        {"a 3000-byte line in pieces of 1023",
         std::string(3000, 'x') + "\r\nend\r\n",
         {std::string(1023, 'x'), std::string(1023, 'x'), std::string(954, 'x'), "end"}},
        {"CR LF split by the 1023-byte limit", split + "\r\nnext\n", {split, "", "next"}},
        {"tabs are kept in the text", "Name:\tvalue\t\tx\r\n", {"Name:\tvalue\t\tx"}},
        {"nothing at all", "", {}},
    };
    ASSERT_TRUE(Open(0));
    for (const Case& c : cases) {
        ScriptServer server({Send(c.answer), Close()});
        program().MapServer(server.port());
        ASSERT_TRUE(Find("example.com")) << c.what;
        EXPECT_EQ(program().Entries(), c.entries) << c.what;
        EXPECT_TRUE(program().OpenBoxes().empty()) << c.what;
    }
}

TEST_F(LookupCase, RealAnswersAreListedLineForLine) {
    std::vector<std::string> files = SampleFiles();
    if (files.empty()) {
        GTEST_SKIP() << "no sample answers at " QUORVEL_SAMPLES_DIR;
    }
    ASSERT_TRUE(Open(0));
    for (const std::string& path : files) {
        std::string answer = ReadFileBytes(path);
        // Chunks of an odd size, so that lines and CR LF pairs straddle the reads.
        ScriptServer server({SendInChunks(answer, 777, 0), Close()});
        program().MapServer(server.port());
        ASSERT_TRUE(Find("sample")) << path;
        EXPECT_EQ(program().Entries(), ExpectedEntries(answer)) << path;
    }
}

TEST_F(LookupCase, ErrorsOfTheDialogShowTheirBoxes) {
    ScriptServer server({Send("found\r\n"), Close()});
    ASSERT_TRUE(Open(server.port()));
    HWND owner = program().MainWindow();

    program().SetName("");
    program().Press(dialog_, IDC_FIND);
    ExpectBox("Error #4: name not specified.", "ConnectDialogProc()", false, owner);

    program().Press(dialog_, IDC_MAIL);
    ExpectBox("Error #8: unknown error.", "ConnectToSystem()", false, owner);

    // An unknown host: two boxes, the resolver's first.
    program().RefuseServerNameOnce();
    program().SetName("example.com");
    program().Press(dialog_, IDC_FIND);
    ExpectBox("Error #3: unknown host.", "ConnectToSystem()", false, owner);
    ExpectBox("Error #3: unknown host.", "Connect()", false, owner);
    EXPECT_EQ(server.ConnectionCount(), 0u) << "nothing is sent after the errors";

    // None of them leaves anything behind: the next Find works.
    ASSERT_TRUE(Find("example.com"));
    EXPECT_EQ(program().Entries(), std::vector<std::string>{"found"});
    EXPECT_TRUE(program().OpenBoxes().empty());
    EXPECT_NE(program().LookupDialog(), (HWND)NULL);
}

TEST_F(LookupCase, ResponseFileThatCannotBeMadeShowsErrorSixFromTheWorker) {
    ScriptServer server({Send("lost\r\n"), StayOpen()});
    ASSERT_TRUE(Open(server.port()));
    // A folder in the response file's place (in the program's working folder), with something
    // in it so that it cannot be removed.
    std::filesystem::create_directories(std::string(RESPONSE_FILE) + "/keep");
    program().SetName("example.com");
    program().Press(dialog_, IDC_FIND);
    ASSERT_TRUE(WaitFor([&] { return !program().OpenBoxes().empty(); }, 10000));
    EXPECT_NE(program().OpenBoxes().front().thread, program().MainThread())
        << "error 6 is shown by the worker";
    ExpectBox("Error #6: cannot open file.", "DumpFileIntoListBox()", false,
              program().MainWindow());
    ASSERT_TRUE(WaitFor(LookupEnded, 10000));
    EXPECT_TRUE(program().Entries().empty());
    EXPECT_TRUE(RetrievalIdle);
    std::filesystem::remove_all(RESPONSE_FILE);
}

TEST_F(LookupCase, CloseIsRefusedWhileCapturingAndAcceptedAfter) {
    ScriptServer server({Send("first\r\n"), Pause(3000), Send("last\r\n"), Close()});
    ASSERT_TRUE(Open(server.port()));
    program().SetName("example.com");
    program().Press(dialog_, IDC_FIND);
    ASSERT_TRUE(WaitFor([] { return !RetrievalIdle; }, 10000));

    program().Press(dialog_, IDCANCEL);

    ExpectBox("Retrieval still in progress.", "Status", true, program().MainWindow());
    EXPECT_NE(program().LookupDialog(), (HWND)NULL);
    if (!RetrievalIdle) {
        program().Key(VK_ESCAPE);
        ExpectBox("Retrieval still in progress.", "Status", true, program().MainWindow());
        EXPECT_NE(program().LookupDialog(), (HWND)NULL);
    }

    ASSERT_TRUE(WaitFor(LookupEnded, 20000));
    ASSERT_TRUE(program().Settle());
    EXPECT_EQ(program().Entries(), (std::vector<std::string>{"first", "last"}));
    program().Key(VK_ESCAPE);
    ASSERT_TRUE(WaitFor([&] { return program().LookupDialog() == NULL; }, 5000));
    EXPECT_TRUE(program().OpenBoxes().empty());
}

TEST_F(LookupCase, FindWhileCapturingStartsNothingAndTheNextFindRefills) {
    ScriptServer slow({Send("slow\r\n"), Pause(2000), Send("done\r\n"), Close()});
    ASSERT_TRUE(Open(slow.port()));
    program().SetName("first.example");
    program().Press(dialog_, IDC_FIND);
    ASSERT_TRUE(WaitFor([] { return !RetrievalIdle; }, 10000));
    program().Key(VK_RETURN);  // Find again, from the keyboard
    ExpectBox("Retrieval still in progress.", "Status", true, program().MainWindow());
    ASSERT_TRUE(WaitFor(LookupEnded, 20000));
    ASSERT_TRUE(program().Settle());
    EXPECT_EQ(slow.ConnectionCount(), 1u);
    EXPECT_EQ(program().Entries(), (std::vector<std::string>{"slow", "done"}));

    // The next Find empties the list before it fills it again.
    ScriptServer second({Send(Answer(60)), Close()});
    program().MapServer(second.port());
    ASSERT_TRUE(Find("long.example"));
    ASSERT_EQ(program().Entries().size(), 60u);
    ScriptServer third({Send("short\r\n"), Close()});
    program().MapServer(third.port());
    ASSERT_TRUE(Find("short.example"));
    EXPECT_EQ(program().Entries(), std::vector<std::string>{"short"});

    // Opening the dialog again starts empty.
    program().Press(dialog_, IDCANCEL);
    ASSERT_TRUE(WaitFor([&] { return program().LookupDialog() == NULL; }, 5000));
    ASSERT_TRUE(program().OpenLookupDialog());
    char name[64] = "x";
    GetDlgItemTextA(program().LookupDialog(), IDC_NAME, name, sizeof name);
    EXPECT_STREQ(name, "");
    EXPECT_TRUE(program().Entries().empty());
}

TEST_F(LookupCase, ResetAndRefusedConnectsLeaveTheDialogUsable) {
    ASSERT_TRUE(Open(0));
    // A reset half way: what arrived is listed and the dialog can close.
    ScriptServer resetting({Send("first\r\nsecond\r\n"), Pause(300), ResetConnection()});
    program().MapServer(resetting.port());
    ASSERT_TRUE(Find("example.com"));
    EXPECT_EQ(program().Entries(), (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(RetrievalIdle);

    // A refused connect: no box, no worker, nothing listed.
    int closedPort;
    {
        ScriptServer probe({Close()});
        closedPort = probe.port();
    }
    program().MapServer(closedPort);
    ASSERT_TRUE(Find("example.com"));
    EXPECT_TRUE(program().OpenBoxes().empty());
    EXPECT_TRUE(RetrievalIdle);
    EXPECT_EQ(program().Entries(), (std::vector<std::string>{"first", "second"}))
        << "the list keeps the last answer";

    ScriptServer server({Send("found\r\n"), Close()});
    program().MapServer(server.port());
    ASSERT_TRUE(Find("example.com"));
    EXPECT_EQ(program().Entries(), std::vector<std::string>{"found"});
    program().Press(dialog_, IDCANCEL);
    ASSERT_TRUE(WaitFor([&] { return program().LookupDialog() == NULL; }, 5000));
}

TEST(AboutCase, OnlyOkClosesTheAboutBox) {
    std::unique_ptr<ProgramDriver> program = MakeProgramDriver();
    program->MapServer(0);
    ASSERT_TRUE(program->Start());
    ASSERT_TRUE(program->OpenAbout());
    HWND about = program->AboutDialog();
    EXPECT_FALSE(IsWindowEnabled(program->MainWindow()));
    char caption[64] = "";
    GetWindowTextA(about, caption, sizeof caption);
    EXPECT_STREQ(caption, "About Quorvel");

    // Esc (IDCANCEL) is ignored; Enter presses OK, the default button.
    program->Key(VK_ESCAPE);
    ASSERT_TRUE(program->Settle());
    EXPECT_EQ(program->AboutDialog(), about) << "Esc must not close the box";
    program->Key(VK_RETURN);
    ASSERT_TRUE(WaitFor([&] { return program->AboutDialog() == NULL; }, 5000));
    EXPECT_TRUE(IsWindowEnabled(program->MainWindow()));
    EXPECT_EQ(program->Stop(), 0);
}

}  // namespace
