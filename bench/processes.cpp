// Spawning and waiting for the benchmark's child processes.
#include "processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>

// Starts a child process, times it against a deadline and hands back its exit code and, if wanted,
// its standard output. The wait is one poll over a process descriptor and the output pipe, so the
// child's end is noticed at once and a full pipe cannot stall it. After the loop the child is
// reaped first, then the pipe is emptied a last time.
extern char** environ;

namespace {

int OpenProcessDescriptor(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Whole milliseconds, rounded down and never negative, since poll would take a negative timeout as
// "wait forever": 1.7 ms left gives 1, 0.4 ms gives 0.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Reads what is there without blocking; false once the writing end is closed.
bool DrainPipe(int fd, std::string& into) {
    char buffer[65536];
    for (;;) {
        ssize_t count = read(fd, buffer, sizeof buffer);
        if (count > 0) {
            into.append(buffer, static_cast<size_t>(count));
            continue;
        }
        if (count == 0) {
            return false;
        }
        // An empty but still open pipe gives EAGAIN, which counts as open; other errors count as
        // closed. This relies on the descriptor being non-blocking.
        return errno == EAGAIN || errno == EINTR;
    }
}

}  // namespace

std::string SelfExecutable() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return "";
    }
    // readlink writes no terminating zero, so the string is built from the returned length.
    return std::string(path, static_cast<size_t>(length));
}

// An empty `outputPath` means the output is captured in the result; otherwise it goes to that
// file, truncated first. `argv` must hold at least the program.
ChildResult RunChild(const std::vector<std::string>& argv, const std::string& outputPath,
                     int timeoutMs) {
    ChildResult result;
    bool capture = outputPath.empty();
    int outputPipe[2] = {-1, -1};
    if (capture && pipe2(outputPipe, O_CLOEXEC) != 0) {
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (capture) {
        posix_spawn_file_actions_adddup2(&actions, outputPipe[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (std::string& arg : args) {
        // These point into `args`, which must not change until the spawn is done.
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);

    auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (capture) {
        // With this copy of the writing end left open, the pipe would never report its end.
        close(outputPipe[1]);
        fcntl(outputPipe[0], F_SETFL, O_NONBLOCK);
    }
    if (spawned != 0) {
        if (capture)
            close(outputPipe[0]);
        return result;
    }
    result.started = true;

    int processFd = OpenProcessDescriptor(pid);
    if (processFd < 0) {
        kill(pid, SIGKILL);  // without a descriptor there is no bounded wait for it
        waitpid(pid, nullptr, 0);
        if (capture)
            close(outputPipe[0]);
        result.started = false;
        return result;
    }
    auto end = start;
    auto deadline = start + std::chrono::milliseconds(timeoutMs);
    bool pipeOpen = capture;
    bool exited = false;
    while (!exited) {
        pollfd waits[2] = {{processFd, POLLIN, 0}, {capture ? outputPipe[0] : -1, POLLIN, 0}};
        int left = MillisecondsLeft(deadline);
        // A closed pipe is left out, because its POLLHUP would make every poll return at once.
        int ready = poll(waits, pipeOpen ? 2 : 1, left);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (pipeOpen && (waits[1].revents & (POLLIN | POLLHUP))) {
            pipeOpen = DrainPipe(outputPipe[0], result.output);
        }
        if (waits[0].revents & POLLIN) {
            end = std::chrono::steady_clock::now();
            exited = true;
        } else if (ready <= 0 && left == 0) {
            kill(pid, SIGKILL);
            end = std::chrono::steady_clock::now();
            result.timedOut = true;
            exited = true;
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);  // it has ended (or been killed), so this returns at once
    result.seconds = std::chrono::duration<double>(end - start).count();
    if (capture) {
        // Output written just before the exit may still be in the pipe.
        DrainPipe(outputPipe[0], result.output);
        close(outputPipe[0]);
    }
    close(processFd);
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}
