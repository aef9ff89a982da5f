// The blocks behind the layer's large stores, and the cache of emptied ones: see
// chunk_memory.h. A block is an anonymous private mapping of its own. Given back to the
// cache, its pages are marked MADV_FREE (with its neighbours in a batch): they stay mapped, and
// resident until the kernel needs them; a later write into a page that the kernel has not taken yet
// costs no fault, and a page that it has taken comes back zero-filled on the next touch. Either way
// what the next user writes is what it reads, which is all that a store that writes before reading
// needs. A kernel without MADV_FREE (EINVAL, before Linux 4.5) gets every block unmapped.
#include "kernel/chunk_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

#include <winlayer/memory.h>

namespace winlayer {

namespace {

// Blocks given back wait, still resident, among the `pending` until a batch of them is marked
// lazily freed with as few calls as their addresses allow (a list that is emptied gives back
// many neighbours), or until a store that has been emptied asks for it. The next fill takes
// the pending ones first: they cost it not even a system call.
constexpr size_t kPendingMax = 16;

// Taken under any of the layer's locks or none; nothing is taken under it (see the lock order
// in user/window_internal.h). Held while a batch is marked: no one waits for it but another
// store taking or giving back a block.
struct ChunkCache {
    std::mutex lock;
    char* blocks[kCachedChunksMax];  // lazily freed
    size_t count = 0;
    char* pending[kPendingMax];  // not yet; count + pendingCount <= kCachedChunksMax
    size_t pendingCount = 0;
    std::atomic<size_t> inUseBytes{0};
    std::atomic<bool> lazyFree{true};
    std::atomic<bool> populate{true};
};

ChunkCache& Cache() {
    static ChunkCache* cache = new ChunkCache;  // never destroyed: lists may outlive statics
    return *cache;
}

size_t PageBytes() {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

void Unmap(char* block, size_t bytes) {
    MarkWritten(block, bytes);  // the range may be mapped again for anything
    munmap(block, bytes);
}

// Marks the pending blocks lazily freed, each run of neighbours with one call, and keeps
// them; where the kernel cannot (EINVAL before Linux 4.5) they are unmapped, and so is every
// block given back from then on. Under the cache's lock.
void MarkPendingLazilyFreed(ChunkCache& cache) {
    std::sort(cache.pending, cache.pending + cache.pendingCount);
    size_t run = 0;
    while (run < cache.pendingCount) {
        size_t end = run + 1;
        while (end < cache.pendingCount &&
               cache.pending[end] == cache.pending[end - 1] + kMemoryChunkBytes)
            ++end;
        bool marked = cache.lazyFree.load(std::memory_order_relaxed) &&
                      madvise(cache.pending[run], (end - run) * kMemoryChunkBytes, MADV_FREE) == 0;
        if (!marked)
            cache.lazyFree.store(false, std::memory_order_relaxed);
        for (size_t i = run; i < end; ++i) {
            if (marked) {
                cache.blocks[cache.count++] = cache.pending[i];
            } else {
                Unmap(cache.pending[i], kMemoryChunkBytes);
            }
        }
        run = end;
    }
    cache.pendingCount = 0;
}

}  // namespace

size_t ChunkMemoryFootprint(size_t bytes) {
    size_t page = PageBytes();
    return (bytes + page - 1) / page * page;
}

char* TakeChunkMemory(size_t bytes, bool filling) {
    ChunkCache& cache = Cache();
    size_t footprint = ChunkMemoryFootprint(bytes);
    if (bytes == kMemoryChunkBytes) {
        std::lock_guard<std::mutex> guard(cache.lock);
        char* block = nullptr;
        if (cache.pendingCount > 0) {
            block = cache.pending[--cache.pendingCount];
        } else if (cache.count > 0) {
            block = cache.blocks[--cache.count];
        }
        if (block != nullptr) {
            cache.inUseBytes += footprint;
            MarkWritten(block, footprint);
            return block;
        }
    }
    if (bytes == 0)
        return nullptr;
    void* mapped =
        mmap(nullptr, footprint, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    // Best effort: on a kernel without it (EINVAL, before Linux 5.14) the pages come as
    // they are touched.
    if (filling && cache.populate.load(std::memory_order_relaxed) &&
        madvise(mapped, footprint, MADV_POPULATE_WRITE) != 0 && errno == EINVAL)
        cache.populate.store(false, std::memory_order_relaxed);
    cache.inUseBytes += footprint;
    return static_cast<char*>(mapped);
}

void GiveChunkMemory(char* block, size_t bytes) {
    ChunkCache& cache = Cache();
    size_t footprint = ChunkMemoryFootprint(bytes);
    cache.inUseBytes -= footprint;
    if (bytes == kMemoryChunkBytes && cache.lazyFree.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> guard(cache.lock);
        if (cache.count + cache.pendingCount < kCachedChunksMax) {
            MarkUnwritten(block, footprint);
            cache.pending[cache.pendingCount++] = block;
            if (cache.pendingCount == kPendingMax)
                MarkPendingLazilyFreed(cache);
            return;
        }
    }
    Unmap(block, footprint);
}

void SettleChunkMemory() {
    ChunkCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    MarkPendingLazilyFreed(cache);
}

size_t CachedChunksForTest() {
    ChunkCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    return cache.count + cache.pendingCount;
}

size_t PendingChunksForTest() {
    ChunkCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    return cache.pendingCount;
}

void SetLazyFreeForTest(bool available) {
    ChunkCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    cache.lazyFree.store(available, std::memory_order_relaxed);
    while (cache.pendingCount > 0)
        Unmap(cache.pending[--cache.pendingCount], kMemoryChunkBytes);
    while (cache.count > 0)
        Unmap(cache.blocks[--cache.count], kMemoryChunkBytes);
}

LayerMemory GetLayerMemory() {
    ChunkCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    return {cache.inUseBytes.load(),
            (cache.count + cache.pendingCount) * ChunkMemoryFootprint(kMemoryChunkBytes)};
}

}  // namespace winlayer
