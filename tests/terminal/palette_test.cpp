// The built program's colours on terminals of 256, 16 and 8 colours, on the Linux console (which
// cannot underline in colour), on a monochrome terminal and with NO_COLOR: read from the pane's
// cells with their attributes, the name field, the list, the focus, the selection and the
// mnemonic letters each look different from what lies around them.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "program_pane.h"
#include "temp_dir.h"
#include "tmux_session.h"
#include "demo_records.h"
#include "whoisd_process.h"

namespace {

// One cell as the pane shows it.
struct Shown {
    std::string ch;
    std::string fg = "default";  // "5", "5;231" (256 colours), "2;r;g;b" or "default"
    std::string bg = "default";
    bool bold = false, dim = false, underline = false, reverse = false;

    // The colours that reach the eye, reverse video applied.
    std::string InkColor() const { return reverse ? "bg:" + bg : "fg:" + fg; }
    std::string PaperColor() const { return reverse ? "fg:" + fg : "bg:" + bg; }
};

// Whether two blank cells can be told apart: by their paper or by an underline.
bool DifferAsBlanks(const Shown& a, const Shown& b) {
    return a.PaperColor() != b.PaperColor() || a.underline != b.underline;
}

// Whether two letters can be told apart by more than the letter.
bool DifferAsText(const Shown& a, const Shown& b) {
    return DifferAsBlanks(a, b) || a.InkColor() != b.InkColor() || a.bold != b.bold;
}

std::string Describe(const Shown& c) {
    return "'" + c.ch + "' fg " + c.fg + " bg " + c.bg + (c.bold ? " bold" : "") +
           (c.dim ? " dim" : "") + (c.underline ? " underline" : "") +
           (c.reverse ? " reverse" : "");
}

// The SGR parameters of capture-pane -e applied to `state`.
void ApplySgr(const std::string& params, Shown& state, bool& sawColour) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : params + ";") {
        if (c == ';') {
            parts.push_back(part.empty() ? "0" : part);
            part.clear();
        } else {
            part += c;
        }
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        int n = std::stoi(parts[i]);
        auto extended = [&](std::string& into) {
            sawColour = true;
            if (i + 2 < parts.size() && parts[i + 1] == "5") {
                into = "5;" + parts[i + 2];
                i += 2;
            } else if (i + 4 < parts.size() && parts[i + 1] == "2") {
                into = "2;" + parts[i + 2] + ";" + parts[i + 3] + ";" + parts[i + 4];
                i += 4;
            }
        };
        if (n == 0) {
            state = Shown{};
        } else if (n == 1) {
            state.bold = true;
        } else if (n == 2) {
            state.dim = true;
        } else if (n == 4) {
            state.underline = true;
        } else if (n == 7) {
            state.reverse = true;
        } else if (n == 22) {
            state.bold = state.dim = false;
        } else if (n == 24) {
            state.underline = false;
        } else if (n == 27) {
            state.reverse = false;
        } else if (n >= 30 && n <= 37) {
            state.fg = std::to_string(n - 30);
            sawColour = true;
        } else if (n >= 90 && n <= 97) {
            state.fg = std::to_string(n - 90 + 8);
            sawColour = true;
        } else if (n == 39) {
            state.fg = "default";
        } else if (n >= 40 && n <= 47) {
            state.bg = std::to_string(n - 40);
            sawColour = true;
        } else if (n >= 100 && n <= 107) {
            state.bg = std::to_string(n - 100 + 8);
            sawColour = true;
        } else if (n == 49) {
            state.bg = "default";
        } else if (n == 38) {
            extended(state.fg);
        } else if (n == 48) {
            extended(state.bg);
        }
    }
}

using Cells = std::vector<std::vector<Shown>>;

// The pane's rows, each a row of cells; `sawColour` tells whether any colour was set at all.
Cells ParsePane(const std::vector<std::string>& lines, bool& sawColour) {
    Cells cells;
    sawColour = false;
    for (const std::string& line : lines) {
        std::vector<Shown> row;
        Shown state;
        for (size_t i = 0; i < line.size();) {
            if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
                size_t end = line.find_first_of("ABCDEFGHJKmsu", i + 2);
                if (end == std::string::npos)
                    break;
                if (line[end] == 'm')
                    ApplySgr(line.substr(i + 2, end - i - 2), state, sawColour);
                i = end + 1;
                continue;
            }
            size_t length = 1;
            unsigned char lead = static_cast<unsigned char>(line[i]);
            if (lead >= 0xF0)
                length = 4;
            else if (lead >= 0xE0)
                length = 3;
            else if (lead >= 0xC0)
                length = 2;
            Shown cell = state;
            cell.ch = line.substr(i, length);
            row.push_back(cell);
            i += length;
        }
        cells.push_back(row);
    }
    return cells;
}

struct PaletteCase {
    const char* name;
    const char* environment;  // shell assignments before the program runs
    bool colours;             // whether the pane may show colours
    bool sgrMouse;            // whether the terminal type reads the test's mouse reports
};

class PaletteTest : public ::testing::TestWithParam<PaletteCase> {
protected:
    void SetUp() override {
        if (!HaveTmux())
            GTEST_SKIP() << "tmux is not installed";
        // A terminal of 16 colours, made from the 256-colour one (none ships with Debian).
        std::string terminfo = dir_.File("terminfo");
        std::string make16 =
            "infocmp -x xterm-256color | sed -e "
            "'s/^xterm-256color|[^,]*,/quorvel-16color|sixteen colours,/' "
            "-e 's/colors#256/colors#16/' -e 's/pairs#[0-9x]*/pairs#256/' > '" +
            dir_.File("16.src") + "' && tic -x -o '" + terminfo + "' '" + dir_.File("16.src") + "'";
        ASSERT_EQ(RunCommand({"sh", "-c", make16}).status, 0);
        whoisd_ = ServeExampleRecord(dir_);
        ASSERT_GT(whoisd_->port(), 0);
        std::string script = OwnScratchFolderWords() + "export LANG=C.UTF-8 TERMINFO='" + terminfo +
                             "' WINLAYER_NET_MAP=whois.internic.net:43=127.0.0.1:" +
                             std::to_string(whoisd_->port()) + "; unset LC_ALL NO_COLOR; export " +
                             GetParam().environment +
                             "; cd work && '" QUORVEL_BINARY_DIR
                             "/quorvel'; echo EXITED:$?; sleep 60";
        tmux_ = std::make_unique<TmuxSession>(dir_.path(), script, 80, 24);
        ASSERT_TRUE(tmux_->started());
        ASSERT_TRUE(tmux_->WaitForText("Pelmar Quorvel v1.0")) << tmux_->ScreenText();
    }

    void TearDown() override {
        if (tmux_)
            EndProgramAndExpectNoScratchLeft(dir_.path());
    }

    // The pane's cells once its text holds `text`.
    Cells CellsWith(const std::string& text) {
        EXPECT_TRUE(tmux_->WaitForText(text)) << tmux_->ScreenText();
        // The same picture twice in a row: the program has finished drawing it.
        std::vector<std::string> pane = tmux_->ScreenWithAttributes();
        for (int i = 0; i < 50; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            std::vector<std::string> again = tmux_->ScreenWithAttributes();
            if (again == pane)
                break;
            pane = std::move(again);
        }
        bool sawColour = false;
        Cells cells = ParsePane(pane, sawColour);
        if (!GetParam().colours) {
            EXPECT_FALSE(sawColour) << "colours on a terminal that must get none";
        }
        // No letter is drawn in the colour of its own paper.
        for (size_t y = 0; y < cells.size(); ++y) {
            for (size_t x = 0; x < cells[y].size(); ++x) {
                const Shown& c = cells[y][x];
                if (c.ch != " " && c.InkColor().substr(3) == c.PaperColor().substr(3) &&
                    c.fg != "default") {
                    ADD_FAILURE() << "invisible at " << x << "," << y << ": " << Describe(c);
                    return cells;
                }
            }
        }
        return cells;
    }

    ScopedTempDir dir_;
    std::unique_ptr<WhoisdProcess> whoisd_;
    std::unique_ptr<TmuxSession> tmux_;
};

// Cell under the first character of `text` on the pane, moved by (dx, dy).
const Shown& At(TmuxSession& tmux, const Cells& cells, const std::string& text, int dx = 0,
                int dy = 0) {
    static const Shown none;
    int x = 0, y = 0;
    if (!tmux.Find(text, &x, &y)) {
        ADD_FAILURE() << "no " << text << " on\n" << tmux.ScreenText();
        return none;
    }
    x += dx;
    y += dy;
    if (y < 0 || y >= static_cast<int>(cells.size()) || x < 0 ||
        x >= static_cast<int>(cells[y].size())) {
        ADD_FAILURE() << "off the pane: " << text;
        return none;
    }
    return cells[y][x];
}

TEST_P(PaletteTest, ControlsFocusSelectionAndMnemonicsStayVisible) {
    Cells cells = CellsWith("File  Help");
    // The mnemonic letter of a menu title stands out from the rest of it.
    const Shown& mnemonic = At(*tmux_, cells, "File");
    const Shown& plain = At(*tmux_, cells, "File", 1);
    EXPECT_TRUE(DifferAsText(mnemonic, plain)) << Describe(mnemonic) << " / " << Describe(plain);

    // In the open menu the selected item stands out, and so does an item's mnemonic.
    tmux_->Keys({"M-f"});
    cells = CellsWith("Connect");
    const Shown& selected = At(*tmux_, cells, "Connect", 2);
    const Shown& other = At(*tmux_, cells, "Exit", 2);
    EXPECT_TRUE(DifferAsBlanks(selected, other)) << Describe(selected) << " / " << Describe(other);
    const Shown& itemMnemonic = At(*tmux_, cells, "Exit", 1);
    const Shown& itemPlain = At(*tmux_, cells, "Exit", 2);
    EXPECT_TRUE(DifferAsText(itemMnemonic, itemPlain))
        << Describe(itemMnemonic) << " / " << Describe(itemPlain);
    // The highlighted item's mnemonic too, whatever the highlight is made of.
    const Shown& selectedMnemonic = At(*tmux_, cells, "Connect");
    const Shown& selectedPlain = At(*tmux_, cells, "Connect", 1);
    EXPECT_TRUE(DifferAsText(selectedMnemonic, selectedPlain))
        << Describe(selectedMnemonic) << " / " << Describe(selectedPlain);

    tmux_->Keys({"c"});
    cells = CellsWith("Name Information");
    // The empty name field and the empty list stand out from the dialog's face; so does the
    // caption.
    const Shown face = At(*tmux_, cells, "Name:", -2);  // a copy: `cells` is read again below
    const Shown& field = At(*tmux_, cells, "Name:", 0, 1);
    EXPECT_TRUE(DifferAsBlanks(field, face)) << Describe(field) << " / " << Describe(face);
    const Shown& list = At(*tmux_, cells, "┌ Information", 3, 2);
    EXPECT_TRUE(DifferAsBlanks(list, face)) << Describe(list) << " / " << Describe(face);
    const Shown& caption = At(*tmux_, cells, "Name Information", 1);
    EXPECT_TRUE(DifferAsBlanks(caption, face)) << Describe(caption) << " / " << Describe(face);

    tmux_->Literal("example.com");
    tmux_->Keys({"Enter"});
    cells = CellsWith("Registrar: Example");
    const Shown& entry = At(*tmux_, cells, "Status: ok");
    EXPECT_TRUE(DifferAsBlanks(entry, face)) << "the list's text on the dialog's face colour";

    // The focused button stands out from the others.
    tmux_->Keys({"Tab"});
    EXPECT_TRUE(tmux_->WaitFor([&](const std::vector<std::string>&) {
        Cells now = CellsWith("Find");
        return DifferAsBlanks(At(*tmux_, now, "Find"), At(*tmux_, now, "Mail"));
    })) << "the focus on Find does not show";

    if (!GetParam().sgrMouse)
        return;
    // A click on the answer's second line: the selection stands out from its neighbours.
    int x = 0, y = 0;
    ASSERT_TRUE(tmux_->Find("Registrar: Example", &x, &y));
    tmux_->Click(x + 2, y);
    EXPECT_TRUE(tmux_->WaitFor([&](const std::vector<std::string>&) {
        Cells now = CellsWith("Registrar: Example");
        return DifferAsBlanks(At(*tmux_, now, "Registrar: Example"),
                              At(*tmux_, now, "Domain Name: EXAMPLE")) &&
               DifferAsBlanks(At(*tmux_, now, "Registrar: Example"), At(*tmux_, now, "Status: ok"));
    })) << "the selected entry does not show";
}

// Name, environment, colours shown, mouse reports read.
const PaletteCase kPalettes[] = {
    {"colours256", "TERM=xterm-256color", true, true},
    {"colours16", "TERM=quorvel-16color", true, true},
    {"colours8", "TERM=xterm", true, true},
    {"linux_console", "TERM=linux", true, false},
    {"monochrome", "TERM=xterm-mono", false, false},
    {"no_color", "TERM=xterm-256color NO_COLOR=1", false, true},
};

INSTANTIATE_TEST_SUITE_P(Terminals, PaletteTest, ::testing::ValuesIn(kPalettes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
