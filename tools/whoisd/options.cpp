// Parsing of whoisd's command line.
#include "options.h"

#include <charconv>

namespace whoisd {

// Turns the argument list into an Options value, or into a reason for refusing it. ParseOptions
// walks the arguments once: flags stand alone, text values are stored as given, and numeric ones
// go through a table of names, targets and ranges to ParseInt. A repeated option overwrites the
// earlier value. Nothing here prints or exits; main shows this text for help and after an error.
const char kUsage[] =
    "usage: whoisd --records DIR [--bind ADDR] [--port N] [--port-file FILE]\n"
    "              [--delay-ms N] [--read-timeout-ms N] [--max-connections N] [--verbose]\n"
    "Answers each WHOIS query with the file of DIR named like the query (blanks trimmed,\n"
    "case ignored), or with a short \"no match\" text, then closes the connection.\n"
    "  --bind ADDR            numeric address to listen on (default 127.0.0.1)\n"
    "  --port N               port to listen on; 0 (the default) picks a free one\n"
    "  --port-file FILE       write the port number to FILE once listening (a FIFO is\n"
    "                         written once it has a reader, waited for 3 s at most)\n"
    "  --delay-ms N           pause N ms between 1 KB chunks of an answer\n"
    "  --read-timeout-ms N    drop a client that has not sent its query line in N ms\n"
    "                         (default 10000)\n"
    "  --max-connections N    serve at most N connections at once (default 64)\n"
    "  --verbose              log each query on standard error\n";

// Writes `value` only on success, so a refused number leaves the default in place. The whole text
// must be the number: "80x" stops before the end, "" and "+80" do not parse, and a number too
// large for int comes back as an error code.
static bool ParseInt(const std::string& text, int min, int max, int& value) {
    int parsed = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
    if (ec != std::errc() || ptr != end || parsed < min || parsed > max) {
        return false;
    }
    value = parsed;
    return true;
}

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error,
                                    bool& wantsHelp) {
    Options options;
    wantsHelp = false;
    struct IntOption {
        const char* name;
        int* target;
        int min;
        int max;
    };
    // The targets point into the local `options`, so a number that passes its range check lands
    // there directly.
    const IntOption intOptions[] = {
        {"--port", &options.port, 0, 65535},
        {"--delay-ms", &options.delayMs, 0, 60000},
        {"--read-timeout-ms", &options.readTimeoutMs, 1, 3600000},
        {"--max-connections", &options.maxConnections, 1, 10000},
    };

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            // Help wins over whatever follows it, but an error in an earlier argument is reported
            // first.
            wantsHelp = true;
            return std::nullopt;
        }
        if (arg == "--verbose") {
            options.verbose = true;
            continue;
        }
        // Whatever reaches this point needs a value, so a last argument without one is refused
        // before its name is looked up.
        if (i + 1 >= args.size()) {
            error = "unknown option or missing value: " + arg;
            return std::nullopt;
        }
        const std::string& value = args[i + 1];
        bool known = true;
        if (arg == "--records") {
            options.recordsDir = value;
        } else if (arg == "--bind") {
            options.bindAddress = value;
        } else if (arg == "--port-file") {
            // main takes an empty portFile as "no port file wanted", so an empty name must be
            // refused here.
            if (value.empty()) {
                error = "--port-file needs a file name";
                return std::nullopt;
            }
            options.portFile = value;
        } else {
            known = false;
            for (const IntOption& option : intOptions) {
                if (arg == option.name) {
                    known = true;
                    if (!ParseInt(value, option.min, option.max, *option.target)) {
                        error = "bad value for " + arg + ": " + value;
                        return std::nullopt;
                    }
                }
            }
        }
        if (!known) {
            error = "unknown option: " + arg;
            return std::nullopt;
        }
        // Steps over the value; the loop's own increment then moves to the next option.
        ++i;
    }
    // Checked after the loop because --records may stand anywhere; an empty value is refused too.
    if (options.recordsDir.empty()) {
        error = "--records DIR is required";
        return std::nullopt;
    }
    return options;
}

}  // namespace whoisd
