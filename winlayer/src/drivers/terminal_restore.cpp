// The terminal driver's emergency exit: the terminal's own modes saved before ncurses changed
// them, and the bytes that leave the alternate screen, show the cursor and stop mouse and
// paste reporting, written from a signal handler or at exit when ncurses never got to do it.
#include "terminal_restore.h"

#include <curses.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <term.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "kernel/temp_files.h"

namespace winlayer::terminal {
namespace {

// Every signal whose default action ends the process: those sent by someone (or by a limit,
// as SIGXCPU is; the entry point ignores SIGXFSZ, and an ignored signal stays ignored), after
// which the process ends as the signal says ...
constexpr int kEndingSignals[] = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,
                                  SIGALRM,   SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ,
                                  SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
// ... and those of a fault, which whoever handled them before (a sanitizer, say) sees next.
constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

// What the handlers use; written before they are installed or while the restore is disarmed.
std::atomic<bool> g_armed{false};  // the terminal is in ncurses' hands and needs restoring
std::atomic<bool> g_resizePending{false};
std::atomic<bool> g_resumePending{false};
int g_ttyFd = -1;
int g_wakeFd = -1;
struct termios g_savedModes;
bool g_haveSavedModes = false;
char g_resetSequence[512];
size_t g_resetLength = 0;
struct sigaction g_previous[NSIG];
bool g_caught[NSIG];
bool g_atExitRegistered = false;

// Writes the reset bytes and puts back the saved modes.
void WriteReset() {
    size_t written = 0;
    while (written < g_resetLength) {
        ssize_t n = write(g_ttyFd, g_resetSequence + written, g_resetLength - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    if (g_haveSavedModes)
        tcsetattr(g_ttyFd, TCSADRAIN, &g_savedModes);
}

// The first caller does it, once.
void RestoreTerminalNow() {
    if (g_armed.exchange(false))
        WriteReset();
}

void WakeDriver(char byte) {
    if (g_wakeFd >= 0) {
        ssize_t ignored = write(g_wakeFd, &byte, 1);  // a full pipe already wakes the reader
        (void)ignored;
    }
}

// Ctrl+Z: the terminal as it was found, then the stop itself. The modes come back on
// SIGCONT, through the driver, which redraws.
void OnStop(int sig) {
    int savedErrno = errno;
    if (g_armed.load())
        WriteReset();
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    struct sigaction ours {};
    sigaction(sig, &defaultAction, &ours);
    raise(sig);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, sig);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the stop happens here
    sigaction(sig, &ours, nullptr);
    errno = savedErrno;
}

void OnContinue(int) {
    int savedErrno = errno;
    if (g_armed.load()) {
        g_resumePending.store(true);
        WakeDriver('c');
    }
    errno = savedErrno;
}

void OnEndingSignal(int sig) {
    // The scratch files of the lookups in progress go first: nobody else would remove them.
    RemoveMadeTempFiles();
    RestoreTerminalNow();
    // Then end as the signal would have ended the process: the default action, raised again
    // (it is delivered when this handler returns).
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(sig, &defaultAction, nullptr);
    raise(sig);
}

void OnCrashSignal(int sig, siginfo_t* info, void*) {
    int savedErrno = errno;
    RestoreTerminalNow();
    // Whoever handled the crash before us (the default, or a sanitizer) handles it now. A
    // real fault recurs when this handler returns; a sent signal is sent again.
    sigaction(sig, &g_previous[sig], nullptr);
    if (info == nullptr || info->si_code <= 0)
        raise(sig);
    errno = savedErrno;
}

void OnResize(int) {
    int savedErrno = errno;
    g_resizePending.store(true);
    WakeDriver('r');
    errno = savedErrno;
}

void RestoreAtExit() {
    RestoreTerminalNow();
}

// Which earlier disposition a handler may replace.
enum class Replace {
    Always,
    NotIgnored,   // a signal the process ignores stays ignored
    OnlyDefault,  // a handler of someone else's (a profiler's, say) stays too
};

void Catch(int sig, void (*handler)(int), void (*infoHandler)(int, siginfo_t*, void*),
           Replace replace) {
    struct sigaction previous {};
    if (sigaction(sig, nullptr, &previous) != 0)
        return;
    bool isDefault = !(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_DFL;
    bool isIgnored = !(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN;
    if ((replace == Replace::NotIgnored && isIgnored) ||
        (replace == Replace::OnlyDefault && !isDefault)) {
        return;
    }
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    for (int s : kEndingSignals)
        sigaddset(&action.sa_mask, s);
    sigaddset(&action.sa_mask, SIGWINCH);
    sigaddset(&action.sa_mask, SIGCONT);
    if (infoHandler != nullptr) {
        action.sa_sigaction = infoHandler;
        action.sa_flags = SA_SIGINFO;
    } else {
        action.sa_handler = handler;
        action.sa_flags = SA_RESTART;
    }
    g_previous[sig] = previous;
    if (sigaction(sig, &action, nullptr) == 0)
        g_caught[sig] = true;
}

// Appends a terminal capability to the reset bytes, without its padding marks ("$<5>"),
// which only tputs understands.
void AppendCapability(std::string& out, const char* capability) {
    if (capability == nullptr || capability == reinterpret_cast<char*>(-1))
        return;
    for (const char* p = capability; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = strchr(p, '>');
            if (end != nullptr) {
                p = end;
                continue;
            }
        }
        out += *p;
    }
}

const char* StringCapability(const char* name) {
    const char* value = tigetstr(name);
    return value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

}  // namespace

void CatchSignals(int ttyFd, int wakeFd) {
    g_ttyFd = ttyFd;
    g_wakeFd = wakeFd;
    g_haveSavedModes = tcgetattr(ttyFd, &g_savedModes) == 0;
    g_resizePending.store(false);
    for (int sig : kEndingSignals)
        Catch(sig, OnEndingSignal, nullptr, Replace::OnlyDefault);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        Catch(sig, OnEndingSignal, nullptr, Replace::OnlyDefault);
    for (int sig : kCrashSignals)
        Catch(sig, nullptr, OnCrashSignal, Replace::NotIgnored);
    Catch(SIGWINCH, OnResize, nullptr, Replace::Always);
    Catch(SIGTSTP, OnStop, nullptr, Replace::OnlyDefault);
    Catch(SIGCONT, OnContinue, nullptr, Replace::Always);
}

void ArmRestore(const std::string& modesOff) {
    std::string reset;
    AppendCapability(reset, StringCapability("sgr0"));
    reset += modesOff;
    AppendCapability(reset, StringCapability("cnorm"));
    AppendCapability(reset, StringCapability("rmkx"));
    AppendCapability(reset, StringCapability("rmcup"));
    g_resetLength = reset.size() < sizeof g_resetSequence ? reset.size() : 0;
    memcpy(g_resetSequence, reset.data(), g_resetLength);
    if (!g_atExitRegistered) {
        g_atExitRegistered = true;
        atexit(RestoreAtExit);
    }
    g_armed.store(true);
}

void ReleaseSignals() {
    g_armed.store(false);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (!g_caught[sig])
            continue;
        sigaction(sig, &g_previous[sig], nullptr);
        g_caught[sig] = false;
    }
    g_wakeFd = -1;
}

bool TakeResume() {
    return g_resumePending.exchange(false);
}

bool TakeResize() {
    return g_resizePending.exchange(false);
}

}  // namespace winlayer::terminal
