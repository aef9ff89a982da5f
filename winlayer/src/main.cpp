// The process's entry point on Linux: answers --help and --version, reads the network map, starts
// the terminal driver and calls WinMain on the main thread, as the Windows start-up code would.
// The program is a terminal program: without a terminal it can drive, or with a network map it
// cannot read, it says why in one line on standard error and ends with status 1 before anything
// is shown. (Tests and benchmarks run WinMain through winlayer/headless.h instead, which asks for
// the headless driver by name.)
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

const char kUsage[] = "usage: quorvel [--help | --version]";

const char kHelp[] =
    "\n"
    "Quorvel looks names up in the WHOIS directory. File, Connect opens the lookup\n"
    "dialog: type a name (a domain such as example.com) and press Find; the answer\n"
    "of whois.internic.net, port 43, is listed line by line. The program runs in\n"
    "the whole terminal and takes no arguments besides these:\n"
    "\n"
    "  --help      print this text and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Keys:\n"
    "  Alt+F, Alt+H        open a menu; arrows move, Enter chooses, Esc closes\n"
    "  F10                 select the menu bar (Enter or Down opens File)\n"
    "  Tab, Shift+Tab      move between the name field and the buttons\n"
    "  Enter               Find, in the lookup dialog\n"
    "  Esc                 close the dialog (not while an answer is arriving)\n"
    "  PageUp, PageDown    scroll the answer's list a page, from anywhere in it\n"
    "  Ctrl+Up, Ctrl+Down  a line; Ctrl+Home, Ctrl+End: its first and last lines\n"
    "  Alt+Left, Alt+Right a page sideways, for lines wider than the list\n"
    "  File, Exit; Ctrl+C  end the program\n"
    "  Shift+drag          select on the terminal, to copy a line of an answer\n"
    "\n"
    "The manual: man quorvel\n";

// An argument as it can be shown on a terminal: bytes below 0x20 and 0x7F as \xNN, so that
// naming it never sends a control sequence.
std::string Printable(const char* argument) {
    std::string shown;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(argument); *p; ++p) {
        if (*p < 0x20 || *p == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", *p);
            shown += escaped;
        } else {
            shown += static_cast<char>(*p);
        }
    }
    return shown;
}

// The command line, answered before the program starts and without a terminal: --help or
// --version print their text and end with status 0; any other argument is named on standard
// error with the usage and ends with status 2. The program itself takes no arguments, so
// -1 (go on and start it) comes only from an empty command line.
int AnswerCommandLine(const char* name, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") != 0 && std::strcmp(argv[i], "--version") != 0) {
            std::fprintf(stderr, "%s: unknown argument '%s'\n%s\n", name,
                         Printable(argv[i]).c_str(), kUsage);
            return 2;
        }
    }
    if (argc < 2)
        return -1;
    if (std::strcmp(argv[1], "--version") == 0)
        std::printf("quorvel %s\n", QUORVEL_VERSION);
    else
        std::printf("%s\n%s", kUsage, kHelp);
    // A full disk or a closed pipe is a failed answer, not a silent success.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    IgnoreFileSizeSignal();
    const char* name = ProgramName(argc > 0 ? argv[0] : nullptr);
    int answered = AnswerCommandLine(name, argc, argv);
    if (answered >= 0)
        return answered;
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
