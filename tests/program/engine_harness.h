// A harness that runs the program's lookup engine for real on the test's own thread: a main
// window of the program's window procedure receives the socket notifications, and a plain
// window with the result list stands in for the lookup dialog, and a temporary folder of the
// harness's own takes the scratch files. Every message box the program
// shows is dismissed by a helper thread as soon as it is up, and stays recorded.
#ifndef QUORVEL_TESTS_ENGINE_HARNESS_H
#define QUORVEL_TESTS_ENGINE_HARNESS_H

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <winlayer/faults.h>
#include <winlayer/headless.h>
#include <winlayer/net.h>

#include "script_server.h"
#include "temp_dir.h"

#include "program_session.h"

#include "app.h"
#include "lookup.h"
#include "resource_ids.h"

class EngineHarness {
public:
    // Maps the built-in server to 127.0.0.1:`serverPort` (0: leave the map empty).
    explicit EngineHarness(int serverPort);
    ~EngineHarness();

    // Looks up `name` as Find does and handles the main thread's messages until the lookup has
    // ended (listed, refused or failed). False on time-out.
    bool Lookup(const std::string& name, int timeoutMs = 20000);
    // Handles the main thread's messages until `done` holds. False on time-out.
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs);
    // Handles messages for a while (for "nothing happens" checks).
    void PumpFor(int ms);

    std::vector<std::string> Entries() const;
    HWND list() const { return list_; }
    HWND dialog() const { return dialog_; }

    // Message boxes shown since the harness started, with the main thread's id for checks.
    std::vector<winlayer::headless::MessageBoxRecord> Boxes() const;
    DWORD mainThread() const { return mainThread_; }

    // The temporary folder of the harness (TMPDIR), where the scratch files go.
    ScopedTmpdir& temp() { return temp_; }

private:
    ScopedTmpdir temp_;
    HWND dialog_ = NULL;
    HWND list_ = NULL;
    DWORD mainThread_ = 0;
    std::atomic<bool> stopDismisser_{false};
    std::thread dismisser_;
};

// One lookup of `name` in a harness of its own against a server running `steps`: what it
// listed, what the server was asked, the boxes it showed, and whether it left a file.
struct LookupRun {
    std::vector<std::string> entries;
    std::vector<std::string> queries;
    std::vector<winlayer::headless::MessageBoxRecord> boxes;
    bool ended = false;
    bool fileLeft = false;
};
LookupRun RunLookup(const std::string& name, std::vector<ScriptStep> steps, int timeoutMs = 20000);

#endif  // QUORVEL_TESTS_ENGINE_HARNESS_H
