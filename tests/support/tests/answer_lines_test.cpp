// ExpectedEntries, the tests' own account of the lines the list must show: a table of the line
// rules' cases, and a cross-check against the C library's fgets on the real answers and on
// random bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "answer_lines.h"
#include "script_server.h"
#include "temp_dir.h"

namespace {

using Entries = std::vector<std::string>;

std::string Xs(size_t count) {
    return std::string(count, 'x');
}

TEST(ExpectedEntriesTest, FollowsTheLineRules) {
    const struct {
        const char* what;
        std::string answer;
        Entries entries;
    } cases[] = {
        {"empty answer", "", {}},
        {"CR LF line", "Domain: a.test\r\n", {"Domain: a.test"}},
        {"LF line", "Domain: a.test\n", {"Domain: a.test"}},
        {"last line without LF", "one\ntwo", {"one", "two"}},
        {"mixed line ends", "a\r\nb\nc\r\n", {"a", "b", "c"}},
        {"CR inside a line stays", "a\rb\r\n", {"a\rb"}},
        {"empty lines", "\r\n\n\r\n", {"", "", ""}},
        {"only one CR removed", "abc\r\r\n", {"abc\r"}},
        {"LF CR ends two entries", "abc\n\r", {"abc", ""}},
        {"tab kept", "Name:\tvalue\n", {"Name:\tvalue"}},
        {"8-bit bytes kept",
         "Stra\xdf"
         "e\n",
         {"Stra\xdf"
          "e"}},
        {"long line in pieces", Xs(3000) + "\r\n", {Xs(1023), Xs(1023), Xs(954)}},
        {"1021 bytes and CR LF fit one piece", Xs(1021) + "\r\n", {Xs(1021)}},
        {"CR LF split at the limit", Xs(1022) + "\r\n", {Xs(1022), ""}},
        {"1023 bytes then LF", Xs(1023) + "\n", {Xs(1023), ""}},
        {"zero byte cuts the entry", std::string("ab\0cd\r\nef\n", 10), {"ab", "ef"}},
        {"CR before a zero byte goes", std::string("ab\r\0cd\n", 7), {"ab"}},
        {"zero byte first", std::string("\0abc\n", 5), {""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExpectedEntries(c.answer), c.entries) << c.what;
    }
}

// The entries as a C program reads them: fgets with a 1024-byte buffer, then the LF and the CR
// removed at the end of the text (strlen).
Entries EntriesByFgets(const std::string& path) {
    Entries entries;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        ADD_FAILURE() << "cannot open " << path;
        return entries;
    }
    char line[1024];
    while (std::fgets(line, sizeof line, file)) {
        size_t length = std::strlen(line);
        if (length > 0 && line[length - 1] == '\n') {
            line[--length] = '\0';
        }
        if (length > 0 && line[length - 1] == '\r') {
            line[--length] = '\0';
        }
        entries.emplace_back(line);
    }
    std::fclose(file);
    return entries;
}

TEST(ExpectedEntriesTest, AgreesWithFgetsOnTheSampleAnswers) {
    std::vector<std::string> samples = SampleFiles();
    END_TEST_WITHOUT_SAMPLES(samples);
    for (const std::string& sample : samples) {
        EXPECT_EQ(ExpectedEntries(ReadFileBytes(sample)), EntriesByFgets(sample)) << sample;
    }
}

TEST(ExpectedEntriesTest, AgreesWithFgetsOnRandomBytes) {
    ScopedTempDir work;
    std::mt19937 random(20240601);
    const char alphabet[] = {'a', 'b', '\r', '\n', '\0', '\t', '\xe9'};
    for (int round = 0; round < 300; ++round) {
        size_t length = random() % 4000;
        std::string answer;
        for (size_t i = 0; i < length; ++i) {
            // Mostly text, so that long lines and the 1023-byte limit come up often.
            answer += random() % 8 == 0 ? alphabet[random() % sizeof alphabet] : 'x';
        }
        std::string path = work.File("answer");
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(answer.data(), 1, answer.size(), file);
        std::fclose(file);
        ASSERT_EQ(ExpectedEntries(answer), EntriesByFgets(path)) << "round " << round;
    }
}

}  // namespace
