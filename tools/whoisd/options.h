// whoisd's command line: where the records are, where to listen, and the bounds of a connection.
#ifndef WHOISD_OPTIONS_H
#define WHOISD_OPTIONS_H

#include <optional>
#include <string>
#include <vector>

namespace whoisd {

struct Options {
    std::string recordsDir;
    std::string bindAddress = "127.0.0.1";
    int port = 0;  // 0: the system picks a free port
    std::string portFile;
    int delayMs = 0;             // pause between 1 KB chunks of an answer, for trying slow answers
    int readTimeoutMs = 10000;   // time a client has to send its query line
    int maxQueryBytes = 4096;    // longest query line accepted, line end included
    int maxConnections = 64;     // connections served at the same time
    int writeTimeoutMs = 30000;  // time a client may leave the answer unread before it is dropped
    bool verbose = false;        // one line per query on standard error
};

// Parses argv[1..]. On a usage error returns nothing and puts the reason in `error`;
// `wantsHelp` is set for --help.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error,
                                    bool& wantsHelp);

extern const char kUsage[];

}  // namespace whoisd

#endif  // WHOISD_OPTIONS_H
