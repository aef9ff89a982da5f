// The process's entry point on Linux: picks the terminal driver when standard input and output
// are a terminal (headless with no input otherwise) and calls WinMain on the main thread, as
// the Windows start-up code would. Nothing is written to standard output here.
#include <windows.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "driver.h"
#include "user/input.h"
#include "user/window_internal.h"

namespace {

// The terminal is given back even when the program ends through exit().
void StopDriverAtExit() {
    winlayer::StopDriver();
}

}  // namespace

int main(int argc, char** argv) {
    std::unique_ptr<winlayer::Driver> driver;
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))
        driver = winlayer::MakeTerminalDriver();
    if (!driver)
        driver = winlayer::MakeHeadlessDriver(80, 25);
    winlayer::InstallDriver(std::move(driver));
    std::atexit(StopDriverAtExit);
    winlayer::RegisterKnownThread(winlayer::CurrentThreadId());

    // The command line without the program's name, as WinMain receives it.
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    int result = WinMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), SW_SHOWDEFAULT);
    winlayer::StopDriver();
    return result;
}
