// Starting and stopping the built whoisd for the server tests.
#include "whoisd_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "script_server.h"

// Runs whoisd as a child process, either once to its end with both output streams collected, or as
// a server whose port is learned from a file or FIFO. Both ways share one spawn helper and one
// polling wait. That wait also reaps the child, so once it reports an end the pid must not be
// signalled again; the class records this by setting pid_ to -1.
extern char** environ;

namespace {

const std::string kWhoisd = QUORVEL_BINARY_DIR "/whoisd";

pid_t Spawn(const std::vector<std::string>& args, const std::string& outPath,
            const std::string& errPath) {
    std::vector<std::string> all = {kWhoisd};
    all.insert(all.end(), args.begin(), args.end());
    // argv points into the strings of `all`, so `all` must stay unchanged until the spawn; the
    // list ends with a null pointer.
    std::vector<char*> argv;
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = -1;
    // posix_spawn returns an error number, and pid has no dependable value then, so it is put back
    // to -1, which callers test with `pid > 0`.
    if (posix_spawn(&pid, kWhoisd.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits (polling every 10 ms) for the process to end; its exit code, or -1 on time-out or
// when a signal ended it.
int WaitForExit(pid_t pid, int timeoutMs, bool& ended) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        // WNOHANG gives 0 while the process runs. This comes before the deadline test, so a
        // time-out of 0 makes one check and never sleeps.
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            ended = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        // A waitpid error, such as no such child, counts as ended, which keeps callers from
        // killing a pid that is no longer theirs.
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
            ended = done < 0;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The wait after SIGKILL reaps the child, so no zombie is left.
void Kill(pid_t pid) {
    kill(pid, SIGKILL);
    bool ended = false;
    WaitForExit(pid, 5000, ended);
}

}  // namespace

ProgramResult RunWhoisd(const std::vector<std::string>& args, const std::string& workDir,
                        int timeoutMs) {
    ProgramResult result;
    std::string out = workDir + "/run.out";
    std::string err = workDir + "/run.err";
    pid_t pid = Spawn(args, out, err);
    if (pid > 0) {
        bool ended = false;
        result.exitCode = WaitForExit(pid, timeoutMs, ended);
        if (!ended) {
            Kill(pid);
        }
    }
    result.output = ReadFileBytes(out);
    result.errors = ReadFileBytes(err);
    return result;
}

WhoisdProcess::WhoisdProcess(const std::string& recordsDir, const std::string& workDir,
                             const std::vector<std::string>& extraArgs, const std::string& portFile)
    : workDir_(workDir), portFile_(portFile.empty() ? workDir + "/port" : portFile) {
    std::vector<std::string> args = {"--records", recordsDir,    "--port",
                                     "0",         "--port-file", portFile_};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    struct stat info;
    int fifo = -1;
    // lstat does not follow links: a symbolic link to a FIFO takes the other branch and is
    // removed.
    if (lstat(portFile_.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
        // Opened before whoisd starts, so that its write finds a reader and this side never
        // waits on an open that no writer comes to.
        fifo = open(portFile_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } else {
        std::remove(portFile_.c_str());  // a file left by an earlier run would give a stale port
    }
    pid_ = Spawn(args, workDir_ + "/whoisd.out", workDir_ + "/whoisd.err");
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
        if (fifo >= 0) {
            char chunk[32];
            // With no data yet, read gives 0 or -1 and the loop tries again; pieces add up in
            // `text`, whereas a regular file is reread whole.
            ssize_t got = read(fifo, chunk, sizeof chunk);
            if (got > 0) {
                text.append(chunk, static_cast<size_t>(got));
            }
        } else {
            text = ReadFileBytes(portFile_);
        }
        // The newline shows the number is complete: "54" from a half-written "54321\n" is not
        // taken as the port.
        if (!text.empty() && text.back() == '\n') {
            port_ = std::stoi(text);
            break;
        }
        bool ended = false;
        // Death by signal also returns -1, so only `ended` tells it from a process still running.
        if (WaitForExit(pid_, 0, ended) != -1 || ended) {
            pid_ = -1;  // it ended before listening
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fifo >= 0) {
        close(fifo);
    }
}

WhoisdProcess::~WhoisdProcess() {
    Terminate();
}

std::string WhoisdProcess::ErrorText() const {
    return ReadFileBytes(workDir_ + "/whoisd.err");
}

int WhoisdProcess::Terminate(int timeoutMs, int signal) {
    // Makes a repeated call harmless, such as the destructor's after a test has already stopped
    // the server.
    if (pid_ <= 0) {
        return -1;
    }
    kill(pid_, signal);
    bool ended = false;
    int code = WaitForExit(pid_, timeoutMs, ended);
    if (!ended) {
        Kill(pid_);
        code = -1;
    }
    pid_ = -1;
    return code;
}
