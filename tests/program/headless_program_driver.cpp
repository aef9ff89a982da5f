// The shared cases' back end on Linux: the real WinMain on the layer's headless driver, through
// the program session; keys go in as the user's keys, boxes are read from the layer's record.
#include "program_driver.h"

#include <algorithm>
#include <cstdio>

#include "list_entries.h"
#include "program_session.h"

namespace {

// Start builds a fresh ProgramSession and Stop destroys it. The folder methods and
// OpenLookupDialog use session_ unchecked, so call them only between the two; the window queries
// look windows up by class and caption instead.
class HeadlessProgramDriver : public ProgramDriver {
public:
    // Before Start the port is only stored, for the session's constructor to map; during a session
    // the map changes at once, so the next lookup goes to the new port. Port 0 becomes port 1,
    // where the connect is refused.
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
    void BreakTempFolder() override {
        std::string plain = session_->temp().path() + "/plain";
        if (FILE* file = fopen(plain.c_str(), "wb")) {
            fclose(file);
        }
        // A path below a regular file cannot be resolved or created, whatever the user's rights,
        // which permission bits would not ensure for root.
        session_->temp().PointAt(plain + "/tmp");
    }

    bool Start() override {
        // Stop must come before another Start: the new session is constructed before the
        // assignment destroys the old one, whose destructor would then reset the layer under it.
        session_ = std::make_unique<ProgramSession>(port_, false);
        if (!session_->Start()) {
            return false;
        }
        mainThread_ = GetWindowThreadProcessId(ProgramMainWindow(), NULL);
        return true;
    }
    int Stop() override {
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
        // Alt+H opens the menu; the wait lets it settle before A picks the entry.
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
        // Posted, since a sent click would return only after its handler, which may be holding a
        // message box open.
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
                // Keeps only the icon bits: MB_ICONEXCLAMATION | MB_YESNO is 0x34 and gives 0x30.
                box.icon = record.style & 0xF0;
                box.owner = record.owner;
                box.thread = record.threadId;
                box.window = record.window;
                boxes.push_back(box);
            }
        }
        // The box recorded last comes first.
        std::reverse(boxes.begin(), boxes.end());
        return boxes;
    }
    bool DismissBox() override { return hl::DismissMessageBox(); }

    std::vector<std::string> Entries() override {
        return ListEntries(GetDlgItem(ProgramLookupDialog(), IDC_INFOLIST));
    }
    // One cell a byte for the plain text the cases measure.
    int TextWidth(HWND, const std::string& text) override { return (int)text.size(); }
    bool ListingTimesAreTargets() override { return false; }
    bool ServerResetIsSeen() override { return true; }

private:
    // The program's thread may destroy the window after it was found, so a handle that is stale or
    // hidden counts as no window.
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
