// The program session: the real WinMain, headless, driven as a user drives it.
#include "program_session.h"

#include "list_entries.h"

#include <cstring>

ProgramSession::ProgramSession(int serverPort, bool start) {
    hl::Use(80, 25);
    hl::ClearMessageBoxes();
    // Without a server of its own, the built-in name still goes to loopback (port 1, where
    // nothing listens), so that no test ever asks a real name server.
    winlayer::SetNetMap("whois.internic.net:43=127.0.0.1:" +
                        std::to_string(serverPort != 0 ? serverPort : 1));
    QuerySocket = INVALID_SOCKET;
    RetrievalIdle = true;
    if (start) {
        Start();
    }
}

ProgramSession::~ProgramSession() {
    if (started_) {
        Stop();
    }
    hl::Reset();
}

bool ProgramSession::Start(bool expectWindow) {
    started_ = true;
    hl::StartProgram();
    if (expectWindow) {
        return hl::WaitUntil(
                   [] {
                       return ProgramMainWindow() != NULL && IsWindowVisible(ProgramMainWindow());
                   },
                   5000) &&
               hl::WaitIdle();
    }
    return hl::WaitUntil([] { return !hl::MessageBoxes().empty() || !hl::ProgramRunning(); }, 5000);
}

int ProgramSession::Stop() {
    if (!started_) {
        return -1;
    }
    started_ = false;
    if (hl::ProgramRunning()) {
        // Close whatever is open on top of the main window, then File, Exit.
        while (hl::DismissMessageBox()) {
            hl::WaitIdle(1000);
        }
        hl::WaitUntil([] { return RetrievalIdle.load(); }, 20000);
        if (ProgramLookupDialog() != NULL && IsWindow(ProgramLookupDialog())) {
            hl::Key(VK_ESCAPE);
            hl::WaitIdle(2000);
        }
        for (int i = 0; i < 3 && hl::ProgramRunning(); i++) {
            hl::Key(VK_ESCAPE);  // an About box or a menu left open
            hl::WaitIdle(1000);
        }
        PostMessageA(ProgramMainWindow(), WM_COMMAND, IDM_EXIT, 0);
    }
    return hl::ProgramExitCode(10000);
}

bool ProgramSession::OpenLookupDialog() {
    hl::Key('F', hl::Alt);
    hl::WaitIdle();
    hl::Key('C');
    return hl::WaitUntil(
               [] {
                   return ProgramLookupDialog() != NULL && IsWindowVisible(ProgramLookupDialog());
               },
               5000) &&
           hl::WaitIdle();
}

bool ProgramSession::EnterName(const std::string& name) {
    SetDlgItemTextA(LookupDialog, IDC_NAME, "");
    RECT field;
    GetWindowRect(GetDlgItem(LookupDialog, IDC_NAME), &field);
    hl::Click(field.left, field.top);
    hl::WaitIdle();
    hl::Type(name);
    return hl::WaitIdle();
}

bool ProgramSession::Find(const std::string& name, int timeoutMs) {
    EnterName(name);
    hl::Key(VK_RETURN);
    hl::WaitIdle();
    // The lookup has ended once its socket is closed and no worker runs; a Find that failed
    // early leaves a box up instead.
    bool ended =
        hl::WaitUntil([] { return LookupEnded() || !hl::MessageBoxes().empty(); }, timeoutMs);
    return ended && hl::WaitIdle();
}

std::vector<std::string> ProgramSession::Entries() const {
    return ListEntries(GetDlgItem(ProgramLookupDialog(), IDC_INFOLIST));
}

bool ProgramSession::LookupDialogOpen() const {
    return ProgramLookupDialog() != NULL && IsWindow(ProgramLookupDialog()) &&
           IsWindowVisible(ProgramLookupDialog());
}

bool LookupEnded() {
    return QuerySocket == INVALID_SOCKET && !RetrievalRunning;
}

int CountOnScreen(const std::string& text) {
    int count = 0;
    for (const std::string& row : hl::Screen()) {
        if (row.find(text) != std::string::npos) {
            count++;
        }
    }
    return count;
}

HWND ProgramMainWindow() {
    return FindWindowA(APP_TITLE, APP_TITLE);
}

HWND ProgramLookupDialog() {
    return FindWindowA("#32770", "Name Information");
}
