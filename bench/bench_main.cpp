// `make bench`: runs the real program against whoisd on loopback, beside a plain client doing
// exactly the program's own I/O (the limit of the program's design) and the Debian whois client,
// against the same server and answers, and prints each figure against its target. Every figure
// is taken twice: with the scratch files (the program's, the plain client's, the whois client's
// output) in the temporary folder, on its own file system, and in a tmpfs (/dev/shm). For each
// it prints first one table, then one "name value unit" line per figure, the name led by
// "tempdir_" or "tmpfs_". Each figure is the median of several interleaved rounds, with its
// spread.
//
//   quorvel_bench [--runs N] [--big-runs N] [--strict]
//   quorvel_bench --probe KIND ...   (one measurement; the harness starts these itself)
//
// The harness only starts processes and waits for them: the program runs in probe processes of
// its own (probes.cpp), whoisd and the whois client in theirs.
#include <stdlib.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "answers.h"
#include "probes.h"
#include "processes.h"
#include "terminal_timing.h"
#include "whoisd_process.h"

namespace {

// The defaults hold when no option is given. ParseOptions refuses counts below 1, so the loops in
// main run at least once. `strict` changes the exit status, not what is measured.
struct Options {
    int runs = 7;
    int bigRuns = 3;  // for the 100 MB answer
    bool strict = false;
};

// The median of a figure's values and their spread.
struct Stats {
    double median = 0;
    double low = 0;
    double high = 0;
    // Changes the unit of all three numbers together, so the spread stays comparable with the
    // median.
    Stats Scaled(double scale) const { return {median * scale, low * scale, high * scale}; }
};

// One row of the final table and one line of the list after it. A figure without a value makes the
// exit status 1 even when it is shown for comparison; a missed target does so under --strict
// alone.
struct Figure {
    std::string name;
    std::string title;
    std::optional<Stats> value;  // none when it could not be measured
    std::string unit;
    double target;  // the value must be at most this
    int precision;
    bool hasTarget = true;  // false: shown beside the others for comparison only
};

// Takes its own copy because it sorts, which leaves the caller's values in the order they were
// taken; PairRatios depends on that order. The list must not be empty: Spread and MedianOf test
// for this first. An even count averages the middle two, so {1, 2, 3, 10} gives 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// An empty list gives no value instead of zeros, and that absence travels through the helpers
// below until the tables print it as a failure.
std::optional<Stats> Spread(const std::vector<double>& values) {
    if (values.empty())
        return std::nullopt;
    auto [low, high] = std::minmax_element(values.begin(), values.end());
    return Stats{Median(values), *low, *high};
}

// A probe's "value NAME NUMBER" lines, by name.
using ProbeValues = std::map<std::string, std::vector<double>>;

// Runs one measurement in a new process of this same executable, which main sends to RunProbe
// because of the leading --probe, and collects what it prints. No values come back if the process
// could not start, ran out of time or ended with a nonzero code; output it had already printed is
// then dropped.
std::optional<ProbeValues> RunProbeProcess(const std::vector<std::string>& probeArgs,
                                           int timeoutMs) {
    std::vector<std::string> argv = {SelfExecutable(), "--probe"};
    argv.insert(argv.end(), probeArgs.begin(), probeArgs.end());
    // Index 4 is the answer's name in the order that AnswerArgs builds, so a shorter argument
    // list, or a changed order there, breaks this line.
    std::fprintf(stderr, "running probe %s %s\n", probeArgs[0].c_str(), probeArgs[4].c_str());
    ChildResult result = RunChild(argv, "", timeoutMs);
    if (!result.started || result.timedOut || result.exitCode != 0) {
        std::fprintf(stderr, "probe %s failed%s (exit code %d)\n", probeArgs[0].c_str(),
                     result.timedOut ? ": out of time" : "", result.exitCode);
        return std::nullopt;
    }
    ProbeValues values;
    size_t position = 0;
    while (position < result.output.size()) {
        size_t end = result.output.find('\n', position);
        // A last line without a newline still counts: `end` becomes the output's size, and
        // `position` then passes it and ends the loop.
        if (end == std::string::npos)
            end = result.output.size();
        std::string line = result.output.substr(position, end - position);
        position = end + 1;
        char name[128];
        double value;
        // Lines of another form are skipped, so a probe may print other text as well. The limit of
        // 127 leaves room in `name` for the terminating zero. A repeated name adds to its list in
        // printed order, which is how several runs in one probe are returned.
        if (std::sscanf(line.c_str(), "value %127s %lf", name, &value) == 2) {
            values[name].push_back(value);
        }
    }
    return values;
}

std::vector<std::string> AnswerArgs(const char* kind, int port, const BenchAnswer& answer,
                                    int runs) {
    return {kind,
            "--port",
            std::to_string(port),
            "--name",
            answer.name,
            "--lines",
            std::to_string(answer.lines),
            "--runs",
            std::to_string(runs)};
}

// A failed probe and a name the probe did not print give the same result, no value. The same goes
// for SpreadOf.
std::optional<double> MedianOf(const std::optional<ProbeValues>& values, const char* name) {
    if (!values || values->count(name) == 0 || values->at(name).empty()) {
        return std::nullopt;
    }
    return Median(values->at(name));
}

std::optional<Stats> SpreadOf(const std::optional<ProbeValues>& values, const char* name) {
    if (!values || values->count(name) == 0)
        return std::nullopt;
    return Spread(values->at(name));
}

// The values of several probe runs together; a failed run leaves them failed.
using Samples = std::optional<ProbeValues>;
// Adds one round's values behind those of earlier rounds. Failure sticks: after one failed run the
// collection holds just the key "failed", with no numbers, and later good runs do not replace it.
// Looking up any real figure then finds nothing, so a figure is not computed from part of the
// rounds.
void Merge(Samples& into, const std::optional<ProbeValues>& run) {
    static const ProbeValues kFailed = {{"failed", {}}};
    if (!run || (into && into->count("failed"))) {
        into = kFailed;
        return;
    }
    if (!into)
        into = ProbeValues{};
    for (const auto& [name, values] : *run)
        (*into)[name].insert((*into)[name].end(), values.begin(), values.end());
}

// The ratio of two figures taken turn about, pair by pair: its median and spread.
std::optional<Stats> PairRatios(const Samples& values, const char* top, const char* bottom) {
    // Dividing pair by pair compares runs taken close together, so a slow spell of the machine
    // largely cancels out. With tops {12, 30} and bottoms {10, 20} the ratios are 1.2 and 1.5 and
    // the median 1.35, where dividing the medians would give 21 / 15 = 1.4.
    if (!values || values->count(top) == 0 || values->count(bottom) == 0)
        return std::nullopt;
    const std::vector<double>& a = values->at(top);
    const std::vector<double>& b = values->at(bottom);
    // Lists of different length cannot be matched by index, so no ratio is given.
    if (a.size() != b.size())
        return std::nullopt;
    std::vector<double> ratios;
    for (size_t i = 0; i < a.size(); i++) {
        // A zero time, possible with a coarse clock, would divide by zero; the pair is left out.
        if (b[i] > 0)
            ratios.push_back(a[i] / b[i]);
    }
    return Spread(ratios);
}

// Prints one indented row of the first table. `scale` turns the probes' units into the shown one:
// 1000 for seconds to ms, 1.0 / 1024 for KB to MB.
void Detail(const char* what, std::optional<Stats> value, const char* unit, double scale = 1) {
    if (value) {
        Stats shown = value->Scaled(scale);
        std::printf("  %-52s %12.3f %s  (%.3f..%.3f)\n", what, shown.median, unit, shown.low,
                    shown.high);
    } else {
        std::printf("  %-52s %12s\n", what, "failed");
    }
}

std::vector<std::string> WhoisClientArgs(int port, const BenchAnswer& answer) {
    return {"whois", "-h", "127.0.0.1", "-p", std::to_string(port), answer.name};
}

// One run of the whois client that is not timed: it must fetch the whole answer.
bool CheckWhoisClient(int port, const BenchAnswer& answer, const std::string& scratch) {
    std::string checkFile = scratch + "/whois-client.out";
    ChildResult check = RunChild(WhoisClientArgs(port, answer), checkFile, 120000);
    std::error_code error;
    uintmax_t size = std::filesystem::file_size(checkFile, error);
    std::filesystem::remove(checkFile, error);
    // The client prints the answer with its CRs dropped.
    if (!check.started || check.exitCode != 0 || size < answer.Bytes() - answer.lines) {
        std::fprintf(stderr, "the whois client did not fetch %s (exit code %d, %ju bytes)\n",
                     answer.name.c_str(), check.exitCode, size);
        return false;
    }
    return true;
}

// One timed run of the whois client, its output written to a file in `scratch` as a user's
// "whois NAME > file" would, and removed after.
std::optional<double> TimeWhoisClient(int port, const BenchAnswer& answer,
                                      const std::string& scratch) {
    std::string outFile = scratch + "/whois-client.out";
    ChildResult result = RunChild(WhoisClientArgs(port, answer), outFile, 120000);
    std::error_code error;
    std::filesystem::remove(outFile, error);
    if (!result.started || result.exitCode != 0)
        return std::nullopt;
    return result.seconds;
}

std::optional<Stats> ScaledOrNone(std::optional<Stats> value, double scale) {
    if (!value)
        return std::nullopt;
    return value->Scaled(scale);
}

// The ratio of two medians (their spreads are shown apart).
std::optional<Stats> Ratio(std::optional<Stats> a, std::optional<Stats> b) {
    // Used where the two sides were not timed in pairs. Low and high repeat the ratio, so the
    // table shows a spread of no width, which does not mean that the runs agreed.
    if (!a || !b || b->median <= 0)
        return std::nullopt;
    double ratio = a->median / b->median;
    return Stats{ratio, ratio, ratio};
}

// The machine's load over the last minute, as /proc/loadavg gives it: the figures are only as
// quiet as the machine they were taken on.
std::string LoadAverage() {
    char text[32] = "?";
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        // Reads the first word, the one-minute average; 31 characters and the terminating zero
        // fill the buffer. Where the file cannot be read, as on a system without /proc, the "?" is
        // printed instead.
        if (std::fscanf(file, "%31s", text) != 1)
            std::strcpy(text, "?");
        std::fclose(file);
    }
    return text;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--strict") {
            options.strict = true;
        } else if ((arg == "--runs" || arg == "--big-runs") && i + 1 < argc) {
            // atoi gives 0 for text that is not a number, so "--runs abc" is refused by the test
            // below. An option at the end without its number does not enter this branch and is
            // refused as unknown.
            int value = std::atoi(argv[++i]);
            if (value < 1)
                return false;
            (arg == "--runs" ? options.runs : options.bigRuns) = value;
        } else {
            return false;
        }
    }
    return true;
}

// The file system that holds `path`, by the name it is known by.
std::string FileSystemOf(const std::string& path) {
    struct statfs info;
    if (statfs(path.c_str(), &info) != 0)
        return "unknown";
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0xEF53:
            return "ext4";
        case 0x01021994:
            return "tmpfs";
        case 0x9123683E:
            return "btrfs";
        case 0x58465342:
            return "xfs";
        case 0x794C7630:
            return "overlayfs";
        default: {
            char name[32];
            std::snprintf(name, sizeof name, "type 0x%lx", static_cast<unsigned long>(info.f_type));
            return name;
        }
    }
}

struct Servers {
    std::string records;  // whoisd's folder
    int port;             // whoisd answering at once
    int slowPort;         // whoisd sending 1 KB a second
};

// Every figure with the scratch files in `scratch`: the program's (the layer's GetTempPathA
// reads TMPDIR), the plain client's and the whois client's output. Prints the measurements.
std::vector<Figure> MeasureFigures(const Options& options, const Servers& servers,
                                   const std::string& scratch) {
    setenv("TMPDIR", scratch.c_str(), 1);
    int port = servers.port;
    int runs = options.runs;
    std::string loadAtStart = LoadAverage();

    // The lookups in interleaved rounds: each round runs the whois client and every answer's
    // probe once, and each probe times the program and the plain client turn about, so that
    // a change in the machine's load falls on both sides alike.
    const BenchAnswer* lookups[] = {&kAnswer10M, &kAnswer1M, &kAnswer2K};
    std::map<std::string, Samples> find;  // by answer name: the probes' values, all rounds
    std::vector<double> whoisTimes;
    bool whoisChecked = CheckWhoisClient(port, kAnswer10M, scratch);
    for (int round = 0; round < runs; round++) {
        std::fprintf(stderr, "round %d of %d\n", round + 1, runs);
        if (whoisChecked) {
            if (auto seconds = TimeWhoisClient(port, kAnswer10M, scratch))
                whoisTimes.push_back(*seconds);
        }
        for (const BenchAnswer* answer : lookups) {
            // Short lookups are cheap and their times noisy: three of them a round.
            int perRound = answer->Bytes() < 100000 ? 3 : 1;
            std::vector<std::string> args = AnswerArgs("find", port, *answer, perRound);
            args.push_back("--bare");
            Merge(find[answer->name], RunProbeProcess(args, 600000));
        }
    }
    std::fprintf(stderr, "timing in a terminal (tmux)\n");
    std::filesystem::create_directories(scratch + "/terminal");
    TerminalTimes terminal = TimeInTerminal(scratch + "/terminal", servers.records, port, runs);
    if (!terminal.error.empty())
        std::fprintf(stderr, "terminal timing: %s\n", terminal.error.c_str());
    auto trickle =
        RunProbeProcess(AnswerArgs("trickle", servers.slowPort, kAnswer4K, runs), 120000);
    auto clear = RunProbeProcess(AnswerArgs("clear", port, kAnswer100K, runs), 600000);
    auto idle = RunProbeProcess(AnswerArgs("idle", port, kAnswer100K, 1), 120000);
    std::vector<double> peaks;
    std::optional<ProbeValues> lastPeak;
    for (int run = 0; run < options.bigRuns; run++) {
        // Each in a fresh process, so that the idle program it starts from is really idle.
        lastPeak = RunProbeProcess(AnswerArgs("peak", port, kAnswer100M, 1), 1200000);
        if (auto value = MedianOf(lastPeak, "peak_less_list_mb"))
            peaks.push_back(*value);
    }
    const Samples& find10m = find[kAnswer10M.name];
    const Samples& find1m = find[kAnswer1M.name];
    const Samples& find2k = find[kAnswer2K.name];

    std::printf(
        "\nQuorvel benchmark: medians of %d interleaved rounds (2 KB answer: %d "
        "lookups), spread as lowest..highest; 100 MB: %d runs\n",
        runs, 3 * runs, options.bigRuns);
    std::printf("Load average of the machine: %s at the start, %s at the end\n",
                loadAtStart.c_str(), LoadAverage().c_str());
    std::printf("Measurements:\n");
    Detail("whois client, 10 MB answer, into a file", Spread(whoisTimes), "ms", 1000);
    for (const BenchAnswer* answer : lookups) {
        const Samples& values = find[answer->name];
        std::string size = answer == &kAnswer10M ? "10 MB" : answer == &kAnswer1M ? "1 MB" : "2 KB";
        Detail(("Find to last line listed, " + size + " answer").c_str(),
               SpreadOf(values, "find_seconds"), "ms", 1000);
        Detail("  plain client, the program's I/O (limit)", SpreadOf(values, "bare_seconds"), "ms",
               1000);
        Detail("  the same with its file made fresh by fopen",
               SpreadOf(values, "bare_fresh_seconds"), "ms", 1000);
        Detail("  key to connected", SpreadOf(values, "find_connect_seconds"), "ms", 1000);
        Detail("  capture", SpreadOf(values, "find_capture_seconds"), "ms", 1000);
        Detail("  listing", SpreadOf(values, "find_listing_seconds"), "ms", 1000);
        Detail("  CPU of the program", SpreadOf(values, "find_cpu_seconds"), "ms", 1000);
        Detail("  CPU of the plain client", SpreadOf(values, "bare_cpu_seconds"), "ms", 1000);
        Detail("  context switches of the program", SpreadOf(values, "find_context_switches"), "");
    }
    Detail("In tmux, 80x25: Enter to first line drawn, 2 KB, first lookup",
           Spread(terminal.firstLookup), "ms", 1000);
    Detail("  the same, repeated lookups in the same dialog", Spread(terminal.repeatedLookup), "ms",
           1000);
    Detail("  whois client, Enter to its last line drawn", Spread(terminal.whoisClient), "ms",
           1000);
    Detail("100,000 LB_ADDSTRING on a list of the calling thread",
           SpreadOf(clear, "add_same_thread_seconds"), "ms", 1000);
    Detail("ClearListBox, 100,000 entries, from the worker's side",
           SpreadOf(clear, "clear_seconds"), "ms", 1000);
    Detail("  the same emptying on a list of the calling thread",
           SpreadOf(clear, "clear_same_thread_seconds"), "ms", 1000);
    Detail("  100,000 bare hand-overs to another thread and back",
           SpreadOf(clear, "handover_floor_seconds"), "ms", 1000);
    Detail("list memory per entry above its text, resident",
           SpreadOf(clear, "entry_resident_overhead_bytes"), "bytes");
    Detail("  after ClearListBox, resident but lazily freed",
           SpreadOf(clear, "lazy_free_after_clear_kb"), "MB", 1.0 / 1024);
    Detail("Find to last line listed, 100 MB answer", SpreadOf(lastPeak, "find_seconds"), "s");
    Detail("100 MB: idle program resident", SpreadOf(lastPeak, "idle_kb"), "MB", 1.0 / 1024);
    Detail("100 MB: peak resident", SpreadOf(lastPeak, "peak_kb"), "MB", 1.0 / 1024);
    Detail("100 MB: resident after listing", SpreadOf(lastPeak, "after_kb"), "MB", 1.0 / 1024);
    Detail("100 MB: the list's heap", SpreadOf(lastPeak, "list_kb"), "MB", 1.0 / 1024);

    // In the terminal the target is the whois client's own time in a pane of the same size.
    std::optional<Stats> whoisDrawn = Spread(terminal.whoisClient);
    double whoisDrawnMs = whoisDrawn ? whoisDrawn->median * 1000 : 0;
    std::optional<Stats> clearMs = SpreadOf(clear, "clear_seconds");
    if (clearMs)
        clearMs = clearMs->Scaled(1000);
    return {
        {"find_10m_over_plain", "Find to last line, 10 MB / plain client",
         PairRatios(find10m, "find_seconds", "bare_seconds"), "ratio", 1.3, 2},
        {"find_1m_over_plain", "Find to last line, 1 MB / plain client",
         PairRatios(find1m, "find_seconds", "bare_seconds"), "ratio", 1.3, 2},
        {"find_2k_over_plain", "Find to last line, 2 KB / plain client",
         PairRatios(find2k, "find_seconds", "bare_seconds"), "ratio", 2, 2},
        {"find_10m_over_plain_fresh", "Find, 10 MB / plain client, fresh file",
         PairRatios(find10m, "find_seconds", "bare_fresh_seconds"), "ratio", 0, 2, false},
        {"find_1m_over_plain_fresh", "Find, 1 MB / plain client, fresh file",
         PairRatios(find1m, "find_seconds", "bare_fresh_seconds"), "ratio", 0, 2, false},
        {"find_2k_over_plain_fresh", "Find, 2 KB / plain client, fresh file",
         PairRatios(find2k, "find_seconds", "bare_fresh_seconds"), "ratio", 0, 2, false},
        {"cpu_10m_over_plain", "CPU per 10 MB lookup / plain client",
         PairRatios(find10m, "find_cpu_seconds", "bare_cpu_seconds"), "ratio", 1.5, 2},
        {"find_10m_over_whois_client", "Find to last line, 10 MB / whois client",
         Ratio(SpreadOf(find10m, "find_seconds"), Spread(whoisTimes)), "ratio", 0, 2, false},
        {"terminal_first_lookup_ms", "In tmux: Enter to first line, first lookup",
         ScaledOrNone(Spread(terminal.firstLookup), 1000), "ms", whoisDrawnMs, 2},
        {"terminal_repeated_lookup_ms", "In tmux: Enter to first line, repeated",
         ScaledOrNone(Spread(terminal.repeatedLookup), 1000), "ms", whoisDrawnMs, 2},
        {"idle_main_window_wakeups", "Wake-ups over 10 s, main window alone",
         SpreadOf(idle, "idle_main_window_wakeups"), "count", 0, 0},
        {"idle_dialog_wakeups", "Wake-ups over 10 s, dialog, 100,000 entries",
         SpreadOf(idle, "idle_dialog_wakeups"), "count", 0, 0},
        {"trickle_cpu_per_wall", "CPU s per wall s, 4 KB over 3 s",
         SpreadOf(trickle, "cpu_per_wall"), "cpu_s/s", 0.02, 4},
        {"clear_100k_entries", "ClearListBox, 100,000 entries", clearMs, "ms", 10, 2},
        {"peak_100m_above_idle_less_list", "Peak RSS, 100 MB, above idle, less list", Spread(peaks),
         "MB", 8, 2},
        {"list_bytes_per_entry_above_text", "List memory per entry above its text",
         SpreadOf(clear, "entry_heap_overhead_bytes"), "bytes", 16, 1},
    };
}

// Prints the table of `figures` and their "name value unit" lines, each name led by `prefix`.
// False when a figure could not be measured; *allMet false when one misses its target.
bool PrintFigures(const std::vector<Figure>& figures, const std::string& prefix, bool* allMet) {
    bool measured = true;
    std::printf("\n%-44s %10s %-19s %-8s %8s  %s\n", "figure", "median", "spread", "unit", "target",
                "met");
    for (const Figure& figure : figures) {
        char value[32] = "failed";
        char spread[48] = "";
        if (figure.value) {
            std::snprintf(value, sizeof value, "%.*f", figure.precision, figure.value->median);
            std::snprintf(spread, sizeof spread, "%.*f..%.*f", figure.precision, figure.value->low,
                          figure.precision, figure.value->high);
        }
        bool met = figure.value && figure.value->median <= figure.target;
        if (figure.hasTarget)
            *allMet = *allMet && met;
        char target[32] = "-";
        if (figure.hasTarget)
            std::snprintf(target, sizeof target, "<= %g", figure.target);
        std::printf("%-44s %10s %-19s %-8s %8s  %s\n", figure.title.c_str(), value, spread,
                    figure.unit.c_str(), target,
                    !figure.value       ? "not measured"
                    : !figure.hasTarget ? "(for comparison)"
                    : met               ? "met"
                                        : "NO");
        measured = measured && figure.value.has_value();
    }
    std::printf("\n");
    for (const Figure& figure : figures) {
        if (figure.value) {
            std::printf("%s%s %.*f %s\n", prefix.c_str(), figure.name.c_str(), figure.precision + 2,
                        figure.value->median, figure.unit.c_str());
        } else {
            std::printf("%s%s failed %s\n", prefix.c_str(), figure.name.c_str(),
                        figure.unit.c_str());
        }
    }
    return measured;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--probe") == 0) {
        return RunProbe(std::vector<std::string>(argv + 2, argv + argc));
    }
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: quorvel_bench [--runs N] [--big-runs N] [--strict]\n");
        return 2;
    }

    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quorvel-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string work = pattern;
    // The tmpfs that every Linux system mounts for shared memory.
    std::string shmPattern = "/dev/shm/quorvel-bench-XXXXXX";
    if (mkdtemp(shmPattern.data()) == nullptr || FileSystemOf(shmPattern) != "tmpfs") {
        std::fprintf(stderr, "no tmpfs folder at /dev/shm\n");
        std::filesystem::remove_all(work);
        return 1;
    }
    const std::string shm = shmPattern;
    const std::string records = work + "/records";
    std::filesystem::create_directories(records);
    std::filesystem::create_directories(work + "/fast");
    std::filesystem::create_directories(work + "/slow");
    std::filesystem::create_directories(work + "/scratch");
    std::string error;
    std::fprintf(stderr, "writing the answers into %s\n", records.c_str());
    std::vector<BenchAnswer> answers = {kAnswer2K,         kAnswer2K.Twin(), kAnswer4K,
                                        kAnswer1M,         kAnswer1M.Twin(), kAnswer10M,
                                        kAnswer10M.Twin(), kAnswer100K,      kAnswer100M};
    auto removeFolders = [&] {
        std::error_code removeError;
        std::filesystem::remove_all(work, removeError);
        std::filesystem::remove_all(shm, removeError);
    };
    if (!WriteRecords(records, answers, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        removeFolders();
        return 1;
    }

    int status = 0;
    bool allMet = true;
    {
        WhoisdProcess server(records, work + "/fast");
        // The trickle: 1 KB chunks a second apart, so 4 KB take three seconds.
        WhoisdProcess slowServer(records, work + "/slow", {"--delay-ms", "1000"});
        if (!server.running() || !slowServer.running()) {
            std::fprintf(stderr, "whoisd did not start: %s%s\n", server.ErrorText().c_str(),
                         slowServer.ErrorText().c_str());
            removeFolders();
            return 1;
        }
        const Servers servers = {records, server.port(), slowServer.port()};
        struct Place {
            const char* prefix;
            const char* what;
            std::string folder;
        };
        const Place places[] = {{"tempdir_", "the temporary folder", work + "/scratch"},
                                {"tmpfs_", "a tmpfs", shm}};
        for (const Place& place : places) {
            std::printf("\n=== Scratch files in %s: %s (%s) ===\n", place.what,
                        place.folder.c_str(), FileSystemOf(place.folder).c_str());
            std::fflush(stdout);
            std::vector<Figure> figures = MeasureFigures(options, servers, place.folder);
            if (!PrintFigures(figures, place.prefix, &allMet))
                status = 1;
            std::fflush(stdout);
        }
    }
    removeFolders();
    if (options.strict && !allMet)
        status = 1;
    return status;
}
