// The list's entry store across fills: every text written after the list was emptied (the same
// list or another) reads back as it was written, whatever the kind of text and however the
// list was emptied.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include <winlayer/memory.h>

#include "kernel/chunk_memory.h"
#include "user/listbox_entries.h"

namespace {

using winlayer::kMemoryChunkBytes;

// A text unique to (round, i), of one of the lengths the store handles apart: empty, short,
// filling a chunk to the byte, and longer than a chunk.
std::string MakeText(int round, int i) {
    static const size_t kLengths[] = {0, 1, 37, 98, 98, 3, 98};
    static const size_t kLong[] = {kMemoryChunkBytes - 1, kMemoryChunkBytes, kMemoryChunkBytes + 1,
                                   70000};
    size_t length = i % 997 == 500 ? kLong[(i / 997) % 4] : kLengths[i % 7];
    std::string text(length, static_cast<char>('a' + (round * 7 + i) % 26));
    std::string tag = std::to_string(round) + ":" + std::to_string(i);
    if (length > tag.size())
        text.replace(0, tag.size(), tag);
    return text;
}

struct ModelledList {
    winlayer::ListBoxEntries entries;
    std::deque<std::string> model;

    void Add(std::string text) {
        ASSERT_TRUE(entries.Append(text));
        model.push_back(std::move(text));
    }
    void Erase(size_t index) {
        entries.Erase(index);
        model.erase(model.begin() + static_cast<long>(index));
    }
    // Removes two entries of every three, each on its own, as scattered deletions do.
    void ThinOut() {
        std::deque<std::string> kept;
        size_t at = 0;
        for (size_t i = 0; i < model.size(); ++i) {
            if (i % 3 == 0) {
                kept.push_back(std::move(model[i]));
                ++at;
            } else {
                entries.Erase(at);
            }
        }
        model.swap(kept);
    }
    void ExpectSame(const char* when) const {
        ASSERT_EQ(model.size(), entries.Count()) << when;
        for (size_t i = 0; i < model.size(); ++i)
            ASSERT_EQ(std::string_view(model[i]), entries.Text(i)) << when << ", entry " << i;
    }
};

TEST(ListBoxEntries, TextsInReusedChunksStayIntact) {
    size_t inUse = winlayer::GetLayerMemory().inUseBytes;
    ModelledList a, b;
    int made = 0;
    for (int round = 0; round < 3; ++round) {
        // Two lists filled side by side take the chunks the last round left, turn about.
        for (int i = 0; i < 20000; ++i) {
            (i % 2 == 0 ? a : b).Add(MakeText(round, made++));
        }
        a.ExpectSame("filled side by side");
        b.ExpectSame("filled side by side");

        // Holes torn in the middle of one, until it packs its texts into fresh chunks.
        a.ThinOut();
        a.ExpectSame("thinned out");

        // One emptied from the top while the other grows: each chunk it lets go of is taken
        // again at once.
        while (!a.model.empty()) {
            a.Erase(0);
            b.Add(MakeText(round, made++));
        }
        a.ExpectSame("emptied");
        b.ExpectSame("grown from the other's chunks");

        // The other emptied at once (as on its window's end) or one entry at a time.
        if (round % 2 == 0) {
            b.entries.Clear();
            b.model.clear();
        } else {
            while (!b.model.empty())
                b.Erase(0);
        }
        b.ExpectSame("emptied");
        EXPECT_EQ(inUse, winlayer::GetLayerMemory().inUseBytes) << "round " << round;
    }
}

#if defined(__SANITIZE_ADDRESS__)
// The chunks are not heap blocks, yet a read past the last text is still caught, and so is a read
// of a text of a list that has been emptied: its chunk is unmapped.
TEST(ListBoxEntriesDeathTest, ReadsOutsideTheTextsAreCaught) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The dying child's report is what the test reads: on its standard error, wherever the
    // run sends the reports it does not expect.
    auto readPastTheLast = [] {
        __sanitizer_set_report_path("stderr");
        winlayer::ListBoxEntries entries;
        ASSERT_TRUE(entries.Append("abc"));
        ASSERT_TRUE(entries.Append("defgh"));
        volatile char past = entries.Text(1).data()[5];
        (void)past;
    };
    auto readAfterEmptying = [] {
        __sanitizer_set_report_path("stderr");
        winlayer::ListBoxEntries entries;
        ASSERT_TRUE(entries.Append("abc"));
        const char* text = entries.Text(0).data();
        entries.Clear();
        volatile char gone = text[0];
        (void)gone;
    };
    EXPECT_DEATH(readPastTheLast(), "use-after-poison");
    // An emptied list gives its memory back to the system, so the read faults: AddressSanitizer
    // reports it, or, where the run leaves SEGV to the process (as make test-asan does, for the
    // program's own handlers), the signal ends it.
    EXPECT_DEATH(readAfterEmptying(), "");
}
#endif

}  // namespace
