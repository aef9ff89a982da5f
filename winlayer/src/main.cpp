// The process's entry point on Linux: reads the network map, starts the terminal driver and calls
// WinMain on the main thread, as the Windows start-up code would. The program is a terminal
// program: without a terminal it can drive, or with a network map it cannot read, it says why in
// one line on standard error and ends with status 1 before anything is shown. (Tests and
// benchmarks run WinMain through winlayer/headless.h instead, which asks for the headless
// driver by name.)
#include <windows.h>
#include <winlayer/net.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver.h"
#include "user/input.h"
#include "user/queue_internal.h"
#include "user/window_internal.h"

namespace {

// The terminal is given back even when the program ends through exit().
void StopDriverAtExit() {
    winlayer::StopDriver();
}

// A file-size limit makes a write fail (EFBIG), as a full disk does, and the program handles a
// failed write; the signal's default action would end the process and lose the answer.
void IgnoreFileSizeSignal() {
    signal(SIGXFSZ, SIG_IGN);
}

const char* ProgramName(const char* argv0) {
    if (argv0 == nullptr || *argv0 == '\0')
        return "program";
    const char* slash = std::strrchr(argv0, '/');
    return slash != nullptr ? slash + 1 : argv0;
}

}  // namespace

int main(int argc, char** argv) {
    IgnoreFileSizeSignal();
    const char* name = ProgramName(argc > 0 ? argv[0] : nullptr);
    std::string why;
    if (!winlayer::LoadNetMapFromEnvironment(&why)) {
        std::fprintf(stderr, "%s: %s\n", name, why.c_str());
        return 1;
    }
    std::unique_ptr<winlayer::Driver> driver = winlayer::MakeTerminalDriver(&why);
    if (!driver) {
        std::fprintf(stderr, "%s: runs in a terminal, but %s.\n", name, why.c_str());
        return 1;
    }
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
