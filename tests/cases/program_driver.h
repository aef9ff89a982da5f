// The program under test as the shared cases see it: started, driven and read as a user would,
// through one of two back ends. On Linux the layer's headless driver runs it
// (tests/program/headless_program_driver.cpp); on Windows, under Wine, a driver that speaks only
// Win32 runs the same WinMain on a thread and finds its windows and boxes as any other program
// would (tests/windows/win32_program_driver.cpp).
#ifndef QUORVEL_TESTS_CASES_PROGRAM_DRIVER_H
#define QUORVEL_TESTS_CASES_PROGRAM_DRIVER_H

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

// A message box as the user sees it.
struct ShownBox {
    std::string text;
    std::string caption;
    UINT icon = 0;  // MB_ICONINFORMATION, MB_ICONEXCLAMATION or 0; every box has one OK button
    HWND owner = NULL;
    DWORD thread = 0;  // the thread whose modal loop runs the box
    HWND window = NULL;
};

class ProgramDriver {
public:
    virtual ~ProgramDriver() = default;

    // The built-in server (whois.internic.net, port 43) goes to 127.0.0.1:`port` from now on
    // (0: a loopback port where nothing listens). Call before Start or between lookups.
    virtual void MapServer(int port) = 0;
    // The next resolution of the built-in server's name fails.
    virtual void RefuseServerNameOnce() = 0;
    // The program's own working folder and temporary folder (both private to the test).
    virtual std::string WorkFolder() = 0;
    virtual std::string TempFolder() = 0;
    // From now on the temporary folder lies below a plain file: no file can be made there.
    virtual void BreakTempFolder() = 0;

    // Runs WinMain and waits until the main window is shown.
    virtual bool Start() = 0;
    // Dismisses what is open, ends the program through File, Exit; WinMain's result.
    virtual int Stop() = 0;

    virtual HWND MainWindow() = 0;
    virtual DWORD MainThread() = 0;
    // The open lookup dialog or About box of the program, NULL when none is open.
    virtual HWND LookupDialog() = 0;
    virtual HWND AboutDialog() = 0;

    // File, Connect and Help, About; true once the dialog is up.
    virtual bool OpenLookupDialog() = 0;
    virtual bool OpenAbout() = 0;

    // Puts `name` into the lookup dialog's name field.
    virtual void SetName(const std::string& name) = 0;
    // Presses a button of an open dialog (IDC_FIND, IDC_MAIL, IDCANCEL, IDOK).
    virtual void Press(HWND dialog, int controlId) = 0;
    // A key (VK_RETURN, VK_ESCAPE) to the window that has the keyboard focus.
    virtual void Key(int virtualKey) = 0;
    // Returns once the program's main thread has taken every input given so far.
    virtual bool Settle() = 0;

    // The boxes that are up, newest first.
    virtual std::vector<ShownBox> OpenBoxes() = 0;
    // Presses OK on the newest box; false when none is up.
    virtual bool DismissBox() = 0;

    // The entries of the open lookup dialog's list.
    virtual std::vector<std::string> Entries() = 0;
    // How wide `text` is in the list, in the units of LB_GETHORIZONTALEXTENT (pixels of the
    // list's font on Windows, cells on the layer).
    virtual int TextWidth(HWND list, const std::string& text) = 0;
    // Scrolls the list sideways as far as it goes, as its horizontal scroll bar does.
    virtual void ScrollListFullyRight(HWND list) = 0;
    // Whether the list shows a horizontal scroll bar that scrolls it.
    virtual bool HorizontalBarShown(HWND list) = 0;
    // What is drawn on the row of the visible entry `index`, read from the screen: the width of
    // the list's text area, and how far from its left edge the drawn text ends (just past its
    // rightmost pixel that is not background on Windows, its rightmost non-blank cell on the
    // layer; 0 when nothing is drawn there).
    struct DrawnRow {
        int areaWidth = 0;
        int textEnd = 0;
    };
    virtual DrawnRow RowAsDrawn(HWND list, int index) = 0;
    // Whether the listing's time targets hold for this back end (they are Windows' figures,
    // measured under Wine; on the layer the times are printed only).
    virtual bool ListingTimesAreTargets() = 0;
    // Whether a reset by the server after its answer reaches the program as a reset. Windows
    // and the layer report it (recv fails with WSAECONNRESET); Wine 8 reports the end of the
    // stream instead, so the program there takes the answer for a whole one.
    virtual bool ServerResetIsSeen() = 0;
};

// The back end of this test executable.
std::unique_ptr<ProgramDriver> MakeProgramDriver();

#endif  // QUORVEL_TESTS_CASES_PROGRAM_DRIVER_H
