// The shared cases' back end on Linux: the real WinMain on the layer's headless driver, through
// the program session; keys go in as the user's keys, boxes are read from the layer's record.
#include "program_driver.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "list_entries.h"
#include "program_session.h"

namespace {

// Adapts the shared cases' driver calls to one ProgramSession that lives from Start to Stop.
// MapServer may come before Start, when it only stores the port for the session to use, or during
// a run, when it also replaces the layer's net map. The folder calls, OpenLookupDialog and Stop go
// through the session pointer, so they need a Start first. What the list looks like is read from
// the screen's character cells: OnScreen lets the program settle and measures the list, Cells cuts
// one row out, and the bar and row queries search that row.
class HeadlessProgramDriver : public ProgramDriver {
public:
    void MapServer(int port) override {
        port_ = port;
        if (session_) {
            winlayer::SetNetMap("whois.internic.net:43=127.0.0.1:" +
                                std::to_string(port != 0 ? port : 1));
        }
    }
    void RefuseServerNameOnce() override { winlayer::FailNext(winlayer::Fault::GetHostByName); }
    std::string WorkFolder() override { return session_->work().path(); }
    std::string TempFolder() override { return session_->temp().path(); }
    // Points the temporary folder below a regular file: with the folder at /t, /t/plain is a file,
    // so /t/plain/tmp can neither exist nor be created.
    void BreakTempFolder() override {
        std::string plain = session_->temp().path() + "/plain";
        if (FILE* file = fopen(plain.c_str(), "wb")) {
            fclose(file);
        }
        session_->temp().PointAt(plain + "/tmp");
    }

    bool Start() override {
        // Built with `start` false because the constructor drops Start's result, which is needed
        // here. Stop has to come before another Start: the new session is constructed before the
        // assignment destroys the old one, whose destructor resets the layer.
        session_ = std::make_unique<ProgramSession>(port_, false);
        if (!session_->Start()) {
            return false;
        }
        mainThread_ = GetWindowThreadProcessId(ProgramMainWindow(), NULL);
        return true;
    }
    int Stop() override {
        // The destructor run by reset() then only resets the layer, since Stop has already marked
        // the session as not started.
        int exitCode = session_->Stop();
        session_.reset();
        return exitCode;
    }

    HWND MainWindow() override { return ProgramMainWindow(); }
    DWORD MainThread() override { return mainThread_; }
    HWND LookupDialog() override { return Shown(ProgramLookupDialog()); }
    HWND AboutDialog() override { return Shown(FindWindowA("#32770", "About Quorvel")); }

    bool OpenLookupDialog() override { return session_->OpenLookupDialog(); }
    bool OpenAbout() override {
        // Alt+H opens Help and A picks About by its mnemonic; the wait between them lets the menu
        // open before the second key arrives.
        hl::Key('H', hl::Alt);
        hl::WaitIdle();
        hl::Key('A');
        return hl::WaitUntil([] { return FindWindowA("#32770", "About Quorvel") != NULL; }, 5000) &&
               hl::WaitIdle();
    }

    void SetName(const std::string& name) override {
        SetDlgItemTextA(ProgramLookupDialog(), IDC_NAME, name.c_str());
    }
    void Press(HWND dialog, int controlId) override {
        // Posted rather than sent: if the click opens a modal box, a sent message would not return
        // until the box closed, and the case could not go on to dismiss it.
        PostMessageA(GetDlgItem(dialog, controlId), BM_CLICK, 0, 0);
    }
    void Key(int virtualKey) override { hl::Key(virtualKey); }
    bool Settle() override { return hl::WaitIdle(); }

    std::vector<ShownBox> OpenBoxes() override {
        std::vector<ShownBox> boxes;
        for (const hl::MessageBoxRecord& record : hl::MessageBoxes()) {
            if (record.open) {
                ShownBox box;
                box.text = record.text;
                box.caption = record.caption;
                // Keeps the icon bits of the MB_ style alone: 0x31 (OK and Cancel, exclamation
                // mark) gives 0x30.
                box.icon = record.style & 0xF0;
                box.owner = record.owner;
                box.thread = record.threadId;
                box.window = record.window;
                boxes.push_back(box);
            }
        }
        // Turns the record's order round: records 1, 2, 3 with 2 closed come back as 3, 1.
        std::reverse(boxes.begin(), boxes.end());
        return boxes;
    }
    bool DismissBox() override { return hl::DismissMessageBox(); }

    std::vector<std::string> Entries() override {
        return ListEntries(GetDlgItem(ProgramLookupDialog(), IDC_INFOLIST));
    }
    // One cell a byte for the plain text the cases measure.
    int TextWidth(HWND, const std::string& text) override { return (int)text.size(); }
    // The layer draws the list's scroll bars inside its client area: the last column holds the
    // vertical bar, the last row the horizontal one, whose thumb is a run of full blocks.
    void ScrollListFullyRight(HWND list) override {
        ListOnScreen shown = OnScreen(list);
        // The index counts from the text area's left edge, so `left` is added for the screen
        // column: index 1 with `left` 10 is column 11.
        size_t thumb = shown.Cells(shown.barRow).find(U'\u2588');
        if (thumb == std::u32string::npos) {
            return;
        }
        // The thumb taken and dragged onto the bar's right arrow, as far as it goes.
        hl::Press(shown.left + (int)thumb, shown.barRow);
        hl::Drag(shown.left + shown.areaWidth - 1, shown.barRow);
        hl::Release(shown.left + shown.areaWidth - 1, shown.barRow);
        hl::WaitIdle();
    }
    bool HorizontalBarShown(HWND list) override {
        // barRow is the client area's last row with or without a bar, so only the thumb's blocks
        // tell the two apart.
        ListOnScreen shown = OnScreen(list);
        return shown.Cells(shown.barRow).find(U'\u2588') != std::u32string::npos;
    }
    DrawnRow RowAsDrawn(HWND list, int index) override {
        ListOnScreen shown = OnScreen(list);
        // With entry 3 at the top, entry 5 is on row 2 of the list. The entry must be in view, as
        // the row is not checked against the list's height.
        int row = index - (int)SendMessageA(list, LB_GETTOPINDEX, 0, 0);
        DrawnRow drawn;
        drawn.areaWidth = shown.areaWidth;
        std::u32string cells = shown.Cells(shown.top + row);
        for (int x = 0; x < (int)cells.size(); x++) {
            if (cells[x] != U' ') {
                // Ends as one past the last cell that is not blank: "ab  c" gives 5.
                drawn.textEnd = x + 1;
            }
        }
        return drawn;
    }
    bool ListingTimesAreTargets() override { return false; }
    bool ServerResetIsSeen() override { return true; }

private:
    // Where the list's text area lies on the screen, in cells.
    struct ListOnScreen {
        int left = 0, top = 0, areaWidth = 0, barRow = 0;
        // The cells of screen row `y` across the text area (one character a cell).
        std::u32string Cells(int y) const {
            std::vector<std::string> screen = hl::Screen();
            // A row off the screen reads as empty, so a search in it finds nothing.
            if (y < 0 || y >= (int)screen.size()) {
                return U"";
            }
            std::u32string row = DecodeUtf8(screen[y]);
            // A screen row can be shorter than `left`, and substr throws when its start lies past
            // the end; a row that ends inside the area is just cut short.
            if (left >= (int)row.size()) {
                return U"";
            }
            return row.substr(left, areaWidth);
        }
    };
    static ListOnScreen OnScreen(HWND list) {
        hl::WaitIdle();
        POINT origin = {0, 0};
        ClientToScreen(list, &origin);
        RECT client;
        GetClientRect(list, &client);
        // A vertical bar takes one column: a client area 40 wide leaves 39 for text. The style bit
        // is read afresh on each call.
        bool vertical = (GetWindowLongA(list, GWL_STYLE) & WS_VSCROLL) != 0;
        ListOnScreen shown;
        shown.left = origin.x;
        shown.top = origin.y;
        shown.areaWidth = client.right - (vertical ? 1 : 0);
        shown.barRow = origin.y + client.bottom - 1;
        return shown;
    }
    static std::u32string DecodeUtf8(const std::string& text) {
        std::u32string out;
        for (size_t i = 0; i < text.size();) {
            unsigned char lead = (unsigned char)text[i];
            int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            // Drops the lead byte's length bits. For E2 96 88 the mask is 0x0F, leaving 2; the
            // next bytes add six bits each, 0x96 and then 0x2588, the full block sought above.
            char32_t c = length == 1 ? lead : lead & (0x7F >> length);
            for (int k = 1; k < length && i + k < text.size(); k++) {
                c = (c << 6) | ((unsigned char)text[i + k] & 0x3F);
            }
            out.push_back(c);
            i += length;
        }
        return out;
    }

    // Gives NULL for a window that is missing, destroyed or hidden, so callers need only test the
    // handle.
    static HWND Shown(HWND window) {
        return window != NULL && IsWindow(window) && IsWindowVisible(window) ? window : NULL;
    }

    int port_ = 0;
    DWORD mainThread_ = 0;
    std::unique_ptr<ProgramSession> session_;
};

}  // namespace

std::unique_ptr<ProgramDriver> MakeProgramDriver() {
    return std::make_unique<HeadlessProgramDriver>();
}
