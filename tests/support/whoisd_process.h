// The built whoisd, run as a program by the server tests: started on a free port with a port
// file, stopped with SIGTERM, its standard error kept in a file.
#ifndef QUORVEL_TESTS_WHOISD_PROCESS_H
#define QUORVEL_TESTS_WHOISD_PROCESS_H

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

struct ProgramResult {
    int exitCode = -1;   // -1 when it did not end in time (it is then killed) or was killed
    std::string output;  // standard output
    std::string errors;  // standard error
};

// Runs whoisd with `args` to its end (for usage errors and --help), at most `timeoutMs`.
ProgramResult RunWhoisd(const std::vector<std::string>& args, const std::string& workDir,
                        int timeoutMs = 5000);

class WhoisdProcess {
public:
    // Starts whoisd --records recordsDir --port 0 --port-file workDir/port and `extraArgs`,
    // standard error to workDir/whoisd.err, and waits (at most 5 s) for the port file.
    // `portFile` names another port file; a FIFO there is read as whoisd writes it.
    WhoisdProcess(const std::string& recordsDir, const std::string& workDir,
                  const std::vector<std::string>& extraArgs = {}, const std::string& portFile = "");
    ~WhoisdProcess();
    WhoisdProcess(const WhoisdProcess&) = delete;
    WhoisdProcess& operator=(const WhoisdProcess&) = delete;

    int port() const { return port_; }
    bool running() const { return pid_ > 0; }
    const std::string& portFile() const { return portFile_; }
    std::string ErrorText() const;

    // Sends `signal` and waits up to `timeoutMs`; the exit status, or -1 when it had to be
    // killed (or was not running).
    int Terminate(int timeoutMs = 5000, int signal = SIGTERM);

private:
    std::string workDir_;
    std::string portFile_;
    pid_t pid_ = -1;
    int port_ = 0;
};

#endif  // QUORVEL_TESTS_WHOISD_PROCESS_H
