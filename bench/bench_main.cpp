// `make bench`: runs the real program against whoisd on loopback, and the Debian whois client
// against the same server and answers, and prints each figure against its target: first one
// table, then one "name value unit" line per figure. Each figure is the median of several runs.
//
//   quorvel_bench [--runs N] [--big-runs N] [--strict]
//   quorvel_bench --probe KIND ...   (one measurement; the harness starts these itself)
//
// The harness only starts processes and waits for them: the program runs in probe processes of
// its own (probes.cpp), whoisd and the whois client in theirs.
#include <stdlib.h>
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
#include "whoisd_process.h"

namespace {

struct Options {
    int runs = 5;
    int bigRuns = 3;  // for the 100 MB answer
    bool strict = false;
};

struct Figure {
    std::string name;
    std::string title;
    std::optional<double> value;  // none when it could not be measured
    std::string unit;
    double target;  // the value must be at most this
    int precision;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A probe's "value NAME NUMBER" lines, by name.
using ProbeValues = std::map<std::string, std::vector<double>>;

std::optional<ProbeValues> RunProbeProcess(const std::vector<std::string>& probeArgs,
                                           int timeoutMs) {
    std::vector<std::string> argv = {SelfExecutable(), "--probe"};
    argv.insert(argv.end(), probeArgs.begin(), probeArgs.end());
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
        if (end == std::string::npos)
            end = result.output.size();
        std::string line = result.output.substr(position, end - position);
        position = end + 1;
        char name[128];
        double value;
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
            "--width",
            std::to_string(answer.width),
            "--runs",
            std::to_string(runs)};
}

std::optional<double> MedianOf(const std::optional<ProbeValues>& values, const char* name) {
    if (!values || values->count(name) == 0 || values->at(name).empty()) {
        return std::nullopt;
    }
    return Median(values->at(name));
}

void Detail(const char* what, std::optional<double> value, const char* unit, double scale = 1) {
    if (value) {
        std::printf("  %-52s %12.3f %s\n", what, *value * scale, unit);
    } else {
        std::printf("  %-52s %12s\n", what, "failed");
    }
}

// The whois client's time for the answer: median of `runs`, after one checked run.
std::optional<double> TimeWhoisClient(int port, const BenchAnswer& answer, int runs,
                                      const std::string& workDir) {
    std::vector<std::string> argv = {"whois",    "-h", "127.0.0.1", "-p", std::to_string(port),
                                     answer.name};
    std::string checkFile = workDir + "/whois-client.out";
    ChildResult check = RunChild(argv, checkFile, 120000);
    std::error_code error;
    uintmax_t size = std::filesystem::file_size(checkFile, error);
    // The client prints the answer with its CRs dropped.
    if (!check.started || check.exitCode != 0 || error || size < answer.Bytes() - answer.lines) {
        std::fprintf(stderr, "the whois client did not fetch %s (exit code %d, %ju bytes)\n",
                     answer.name.c_str(), check.exitCode, error ? 0 : size);
        return std::nullopt;
    }
    std::filesystem::remove(checkFile, error);
    std::vector<double> times;
    for (int run = 0; run < runs; run++) {
        ChildResult result = RunChild(argv, "/dev/null", 120000);
        if (!result.started || result.exitCode != 0) {
            return std::nullopt;
        }
        times.push_back(result.seconds);
    }
    return Median(times);
}

std::optional<double> Ratio(std::optional<double> a, std::optional<double> b) {
    if (!a || !b || *b <= 0)
        return std::nullopt;
    return *a / *b;
}

// The machine's load over the last minute, as /proc/loadavg gives it: the figures are only as
// quiet as the machine they were taken on.
std::string LoadAverage() {
    char text[32] = "?";
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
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
    const std::string records = work + "/records";
    std::filesystem::create_directories(records);
    std::filesystem::create_directories(work + "/fast");
    std::filesystem::create_directories(work + "/slow");
    std::string error;
    std::fprintf(stderr, "writing the answers into %s\n", records.c_str());
    if (!WriteRecords(records, {kAnswer2K, kAnswer4K, kAnswer10M, kAnswer100M}, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::filesystem::remove_all(work);
        return 1;
    }

    int status = 0;
    std::vector<Figure> figures;
    {
        WhoisdProcess server(records, work + "/fast");
        // The trickle: 1 KB chunks a second apart, so 4 KB take three seconds.
        WhoisdProcess slowServer(records, work + "/slow", {"--delay-ms", "1000"});
        if (!server.running() || !slowServer.running()) {
            std::fprintf(stderr, "whoisd did not start: %s%s\n", server.ErrorText().c_str(),
                         slowServer.ErrorText().c_str());
            std::filesystem::remove_all(work);
            return 1;
        }
        int port = server.port();
        int runs = options.runs;
        std::string loadAtStart = LoadAverage();

        std::fprintf(stderr, "timing the whois client\n");
        auto whois10m = TimeWhoisClient(port, kAnswer10M, runs, work);
        auto find10m = RunProbeProcess(AnswerArgs("find", port, kAnswer10M, runs), 600000);
        // Short lookups are cheap and their times noisy: three times the runs.
        std::vector<std::string> smallArgs = AnswerArgs("find", port, kAnswer2K, 3 * runs);
        smallArgs.push_back("--bare");
        auto find2k = RunProbeProcess(smallArgs, 120000);
        auto trickle =
            RunProbeProcess(AnswerArgs("trickle", slowServer.port(), kAnswer4K, runs), 120000);
        auto clear = RunProbeProcess(AnswerArgs("clear", port, kAnswer10M, runs), 600000);
        std::vector<double> peaks;
        std::optional<ProbeValues> lastPeak;
        for (int run = 0; run < options.bigRuns; run++) {
            // Each in a fresh process, so that the idle program it starts from is really idle.
            lastPeak = RunProbeProcess(AnswerArgs("peak", port, kAnswer100M, 1), 1200000);
            if (auto value = MedianOf(lastPeak, "peak_less_list_mb"))
                peaks.push_back(*value);
        }

        std::printf("\nQuorvel benchmark: medians of %d runs (2 KB answer: %d, 100 MB: %d)\n", runs,
                    3 * runs, options.bigRuns);
        std::printf("Load average of the machine: %s at the start, %s at the end\n",
                    loadAtStart.c_str(), LoadAverage().c_str());
        std::printf("Measurements:\n");
        Detail("whois client, 10 MB answer", whois10m, "ms", 1000);
        Detail("Find to last line listed, 10 MB answer", MedianOf(find10m, "find_seconds"), "ms",
               1000);
        Detail("  key to connected", MedianOf(find10m, "find_connect_seconds"), "ms", 1000);
        Detail("  capture", MedianOf(find10m, "find_capture_seconds"), "ms", 1000);
        Detail("  listing", MedianOf(find10m, "find_listing_seconds"), "ms", 1000);
        Detail("  listing per line", MedianOf(find10m, "find_listing_seconds"), "us",
               1e6 / static_cast<double>(kAnswer10M.lines));
        Detail("  context switches of the program per line",
               MedianOf(find10m, "find_context_switches"), "",
               1 / static_cast<double>(kAnswer10M.lines));
        Detail("  100,000 LB_ADDSTRING on a list of the calling thread",
               MedianOf(clear, "add_same_thread_seconds"), "ms", 1000);
        Detail("Find to last line listed, 2 KB answer", MedianOf(find2k, "find_seconds"), "ms",
               1000);
        Detail("  key to connected", MedianOf(find2k, "find_connect_seconds"), "ms", 1000);
        Detail("  capture", MedianOf(find2k, "find_capture_seconds"), "ms", 1000);
        Detail("  listing", MedianOf(find2k, "find_listing_seconds"), "ms", 1000);
        Detail("  context switches of the program", MedianOf(find2k, "find_context_switches"), "");
        Detail("bare connect, send, receive, close, 2 KB answer", MedianOf(find2k, "bare_seconds"),
               "ms", 1000);
        Detail("ClearListBox, 100,000 entries, from the worker's side",
               MedianOf(clear, "clear_seconds"), "ms", 1000);
        Detail("  the same deletions on a list of the calling thread",
               MedianOf(clear, "clear_same_thread_seconds"), "ms", 1000);
        Detail("  100,000 bare hand-overs between two threads",
               MedianOf(clear, "handover_floor_seconds"), "ms", 1000);
        Detail("list memory per entry above its text, resident",
               MedianOf(clear, "entry_resident_overhead_bytes"), "bytes");
        Detail("Find to last line listed, 100 MB answer", MedianOf(lastPeak, "find_seconds"), "s");
        Detail("100 MB: idle program resident", MedianOf(lastPeak, "idle_kb"), "MB", 1.0 / 1024);
        Detail("100 MB: peak resident", MedianOf(lastPeak, "peak_kb"), "MB", 1.0 / 1024);
        Detail("100 MB: resident after listing", MedianOf(lastPeak, "after_kb"), "MB", 1.0 / 1024);
        Detail("100 MB: the list's heap", MedianOf(lastPeak, "list_kb"), "MB", 1.0 / 1024);

        std::optional<double> clearMs = MedianOf(clear, "clear_seconds");
        if (clearMs)
            *clearMs *= 1000;
        figures = {
            {"find_10m_over_whois_client", "Find to last line, 10 MB, / whois client",
             Ratio(MedianOf(find10m, "find_seconds"), whois10m), "ratio", 2, 2},
            {"find_2k_over_bare_fetch", "Find to last line, 2 KB, / bare fetch",
             Ratio(MedianOf(find2k, "find_seconds"), MedianOf(find2k, "bare_seconds")), "ratio", 3,
             2},
            {"trickle_cpu_per_wall", "CPU s per wall s, 4 KB over 3 s",
             MedianOf(trickle, "cpu_per_wall"), "cpu_s/s", 0.02, 4},
            {"clear_100k_entries", "ClearListBox, 100,000 entries", clearMs, "ms", 20, 2},
            {"peak_100m_above_idle_less_list", "Peak RSS, 100 MB, above idle, less list",
             peaks.empty() ? std::nullopt : std::optional<double>(Median(peaks)), "MB", 8, 2},
            {"list_bytes_per_entry_above_text", "List memory per entry above its text",
             MedianOf(clear, "entry_heap_overhead_bytes"), "bytes", 16, 1},
        };
    }

    std::printf("\n%-44s %12s %-8s %10s  %s\n", "figure", "median", "unit", "target", "met");
    bool allMet = true;
    for (const Figure& figure : figures) {
        char value[32] = "failed";
        if (figure.value)
            std::snprintf(value, sizeof value, "%.*f", figure.precision, *figure.value);
        bool met = figure.value && *figure.value <= figure.target;
        allMet = allMet && met;
        char target[32];
        std::snprintf(target, sizeof target, "<= %g", figure.target);
        std::printf("%-44s %12s %-8s %10s  %s\n", figure.title.c_str(), value, figure.unit.c_str(),
                    target,
                    !figure.value ? "not measured"
                    : met         ? "yes"
                                  : "NO");
        if (!figure.value)
            status = 1;
    }
    std::printf("\n");
    for (const Figure& figure : figures) {
        if (figure.value) {
            std::printf("%s %.*f %s\n", figure.name.c_str(), figure.precision + 2, *figure.value,
                        figure.unit.c_str());
        } else {
            std::printf("%s failed %s\n", figure.name.c_str(), figure.unit.c_str());
        }
    }
    std::error_code removeError;
    std::filesystem::remove_all(work, removeError);
    if (options.strict && !allMet)
        status = 1;
    return status;
}
