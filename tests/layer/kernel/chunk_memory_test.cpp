// The blocks behind the list's texts: an emptied block is handed to the system as lazily
// freed and kept for the next fill, up to the cache's bound; beyond it, or where the kernel
// cannot free lazily, it is unmapped. Many threads share the cache.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <winlayer/memory.h>

#include "kernel/chunk_memory.h"

namespace {

using winlayer::kCachedChunksMax;
using winlayer::kMemoryChunkBytes;

bool Mapped(const char* block) {
    unsigned char resident[kMemoryChunkBytes / 4096 + 1];
    return mincore(const_cast<char*>(block), kMemoryChunkBytes, resident) == 0 || errno != ENOMEM;
}

// The mappings of the process, each with the kilobytes /proc/self/smaps counts as lazily freed.
struct Mapping {
    uintptr_t from, to;
    long lazyFreeKb;
};
std::vector<Mapping> ReadMappings() {
    std::vector<Mapping> mappings;
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    while (std::getline(smaps, line)) {
        unsigned long from, to;
        if (sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2) {
            mappings.push_back({from, to, -1});
        } else if (!mappings.empty() && line.rfind("LazyFree:", 0) == 0) {
            mappings.back().lazyFreeKb = std::atol(line.c_str() + strlen("LazyFree:"));
        }
    }
    return mappings;
}

// The kilobytes lazily freed in the mappings that hold any of the blocks.
long LazyFreeKbHolding(const std::vector<char*>& blocks) {
    long total = 0;
    for (const Mapping& mapping : ReadMappings()) {
        bool holds = std::any_of(blocks.begin(), blocks.end(), [&](const char* block) {
            auto at = reinterpret_cast<uintptr_t>(block);
            return mapping.from <= at && at < mapping.to;
        });
        if (holds)
            total += mapping.lazyFreeKb;
    }
    return total;
}

char* TakeWritten(char fill) {
    char* block = winlayer::TakeChunkMemory(kMemoryChunkBytes);
    if (block != nullptr)
        memset(block, fill, kMemoryChunkBytes);
    return block;
}

TEST(ChunkMemory, EmptiedBlocksAreLazilyFreedUpToTheBound) {
    winlayer::SetLazyFreeForTest(true);  // starts with an empty cache
    size_t inUse = winlayer::GetLayerMemory().inUseBytes;
    std::vector<char*> blocks;
    for (size_t i = 0; i < kCachedChunksMax + 8; ++i) {
        blocks.push_back(TakeWritten('x'));
        ASSERT_NE(nullptr, blocks.back());
    }
    EXPECT_EQ(inUse + blocks.size() * kMemoryChunkBytes, winlayer::GetLayerMemory().inUseBytes);
    for (char* block : blocks)
        winlayer::GiveChunkMemory(block, kMemoryChunkBytes);
    winlayer::SettleChunkMemory();

    EXPECT_EQ(kCachedChunksMax, winlayer::CachedChunksForTest());
    EXPECT_EQ(0u, winlayer::PendingChunksForTest());
    winlayer::LayerMemory memory = winlayer::GetLayerMemory();
    EXPECT_EQ(inUse, memory.inUseBytes);
    EXPECT_EQ(kCachedChunksMax * kMemoryChunkBytes, memory.cachedBytes);
    // The first ones given back are kept, their pages the kernel's to take; the rest are gone.
    for (size_t i = kCachedChunksMax; i < blocks.size(); ++i)
        EXPECT_FALSE(Mapped(blocks[i])) << i;
    // (The kernel marks pages lazily freed in per-CPU batches: the last few may not show yet.)
    std::vector<char*> kept(blocks.begin(), blocks.begin() + kCachedChunksMax);
    EXPECT_GE(LazyFreeKbHolding(kept),
              static_cast<long>(kCachedChunksMax * kMemoryChunkBytes / 1024 * 9 / 10));

    // A kept block is taken again before any new mapping, and holds what is written next.
    char* again = TakeWritten('y');
    EXPECT_NE(blocks.end(), std::find(blocks.begin(), blocks.begin() + kCachedChunksMax, again));
    EXPECT_EQ(std::string(kMemoryChunkBytes, 'y'), std::string(again, kMemoryChunkBytes));
    winlayer::GiveChunkMemory(again, kMemoryChunkBytes);
}

TEST(ChunkMemory, WithoutLazyFreeingBlocksAreUnmappedAtOnce) {
    winlayer::SetLazyFreeForTest(false);
    char* block = TakeWritten('x');
    ASSERT_NE(nullptr, block);
    winlayer::GiveChunkMemory(block, kMemoryChunkBytes);
    EXPECT_EQ(0u, winlayer::CachedChunksForTest());
    EXPECT_FALSE(Mapped(block));
    winlayer::SetLazyFreeForTest(true);
}

TEST(ChunkMemory, BlocksOfOtherSizesAreNeverKept) {
    winlayer::SetLazyFreeForTest(true);
    size_t inUse = winlayer::GetLayerMemory().inUseBytes;
    constexpr size_t kLarge = kMemoryChunkBytes * 3 + 5;
    char* block = winlayer::TakeChunkMemory(kLarge);
    ASSERT_NE(nullptr, block);
    memset(block, 'z', kLarge);
    EXPECT_EQ(inUse + winlayer::ChunkMemoryFootprint(kLarge),
              winlayer::GetLayerMemory().inUseBytes);
    winlayer::GiveChunkMemory(block, kLarge);
    EXPECT_EQ(0u, winlayer::CachedChunksForTest());
    EXPECT_FALSE(Mapped(block));
    EXPECT_EQ(inUse, winlayer::GetLayerMemory().inUseBytes);
}

// Threads that fill and empty their own blocks at once never get a block another one holds.
TEST(ChunkMemory, ThreadsSharingTheCacheNeverShareABlock) {
    winlayer::SetLazyFreeForTest(true);
    size_t inUse = winlayer::GetLayerMemory().inUseBytes;
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < 40; ++round) {
                std::vector<char*> held;
                for (size_t i = 0; i < kCachedChunksMax / 4; ++i) {
                    char* block = winlayer::TakeChunkMemory(kMemoryChunkBytes);
                    if (block == nullptr) {
                        ++failures[t];
                        continue;
                    }
                    block[0] = block[kMemoryChunkBytes - 1] = static_cast<char>(t);
                    held.push_back(block);
                }
                for (char* block : held) {
                    if (block[0] != t || block[kMemoryChunkBytes - 1] != t)
                        ++failures[t];
                    winlayer::GiveChunkMemory(block, kMemoryChunkBytes);
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(0, failures[t]) << t;
    EXPECT_LE(winlayer::CachedChunksForTest(), kCachedChunksMax);
    EXPECT_EQ(inUse, winlayer::GetLayerMemory().inUseBytes);
}

}  // namespace
