// Runs the whole program as a user meets it: the real WinMain on its own thread with the
// headless screen, the built-in server mapped to a loopback port, input given as keys and
// clicks. Each session works in a fresh directory, with a fresh temporary folder, and leaves
// the layer as it found it.
#ifndef QUORVEL_TESTS_PROGRAM_SESSION_H
#define QUORVEL_TESTS_PROGRAM_SESSION_H

#include <string>
#include <vector>

#include <winlayer/faults.h>
#include <winlayer/headless.h>
#include <winlayer/net.h>

#include "temp_dir.h"

#include "app.h"
#include "lookup.h"
#include "resource_ids.h"

namespace hl = winlayer::headless;

class ProgramSession {
public:
    // `serverPort` 0 leaves the network map empty. `start` false lets a test inject faults
    // before calling Start.
    explicit ProgramSession(int serverPort, bool start = true);
    ~ProgramSession();

    // Starts WinMain and waits until the main window is on screen (or, with `expectWindow`
    // false, until WinMain has got as far as its first message box or its end).
    bool Start(bool expectWindow = true);
    // Ends the program through File, Exit if it still runs; its exit code.
    int Stop();

    // File, Connect from the keyboard; true once the lookup dialog is up.
    bool OpenLookupDialog();
    // Puts `name` into the emptied name field as the user does (a click, then the keys), which
    // leaves the focus there, so that Enter runs Find; true once the screen has settled.
    bool EnterName(const std::string& name);
    // Types `name` into the name field (replacing what it holds), presses Enter, waits until
    // the lookup has ended and the screen has settled.
    bool Find(const std::string& name, int timeoutMs = 20000);
    // The entries of the open lookup dialog's list.
    std::vector<std::string> Entries() const;
    // Whether a window of that caption is open (the dialog's own).
    bool LookupDialogOpen() const;

    std::string Screen() const { return hl::ScreenText(); }

    // The working folder of the program, and its temporary folder (TMPDIR).
    const ScopedTempDir& work() const { return dir_; }
    ScopedTmpdir& temp() { return temp_; }

private:
    ScopedTempDir dir_;
    ScopedTmpdir temp_;
    bool started_ = false;
};

// The program's windows as another thread finds them: the globals MainWindow and LookupDialog
// belong to the program's main thread.
HWND ProgramMainWindow();
HWND ProgramLookupDialog();

// True once the lookup of the last Find has ended: its socket is closed and no worker runs.
bool LookupEnded();

// Lines of the screen (trailing blanks removed) that contain `text`.
int CountOnScreen(const std::string& text);

#endif  // QUORVEL_TESTS_PROGRAM_SESSION_H
