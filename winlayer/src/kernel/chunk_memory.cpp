// The blocks behind the layer's large stores, and the cache of emptied ones: see
// chunk_memory.h. A block is an anonymous private mapping of its own. Given back to the
// cache, its pages are marked MADV_FREE: they stay mapped, and resident until the kernel
// needs them; a later write into a page that the kernel has not taken yet costs no fault,
// and a page that it has taken comes back zero-filled on the next touch. Either way what the
// next user writes is what it reads, which is all that a store that writes before reading
// needs. A kernel without MADV_FREE (EINVAL, before Linux 4.5) gets every block unmapped.
#include "kernel/chunk_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include <winlayer/memory.h>

namespace winlayer {

namespace {

// Taken under any of the layer's locks or none; nothing is taken under it (see the lock order
// in user/window_internal.h).
struct ChunkCache {
    std::mutex lock;
    char* blocks[kCachedChunksMax];
    size_t count = 0;
    std::atomic<size_t> inUseBytes{0};
    std::atomic<bool> lazyFree{true};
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

}  // namespace

size_t ChunkMemoryFootprint(size_t bytes) {
    size_t page = PageBytes();
    return (bytes + page - 1) / page * page;
}

char* TakeChunkMemory(size_t bytes) {
    ChunkCache& cache = Cache();
    size_t footprint = ChunkMemoryFootprint(bytes);
    if (bytes == kMemoryChunkBytes) {
        std::lock_guard<std::mutex> guard(cache.lock);
        if (cache.count > 0) {
            char* block = cache.blocks[--cache.count];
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
    cache.inUseBytes += footprint;
    return static_cast<char*>(mapped);
}

void GiveChunkMemory(char* block, size_t bytes) {
    ChunkCache& cache = Cache();
    size_t footprint = ChunkMemoryFootprint(bytes);
    cache.inUseBytes -= footprint;
    if (bytes == kMemoryChunkBytes && cache.lazyFree.load(std::memory_order_relaxed)) {
        std::unique_lock<std::mutex> guard(cache.lock);
        if (cache.count < kCachedChunksMax) {
            // Marked outside the lock (a system call); should the cache fill up meanwhile,
            // the block is unmapped after all.
            guard.unlock();
            if (madvise(block, footprint, MADV_FREE) == 0) {
                MarkUnwritten(block, footprint);
                guard.lock();
                if (cache.count < kCachedChunksMax) {
                    cache.blocks[cache.count++] = block;
                    return;
                }
                guard.unlock();
            } else {
                cache.lazyFree.store(false, std::memory_order_relaxed);
            }
        }
    }
    Unmap(block, footprint);
}

size_t CachedChunksForTest() {
    ChunkCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    return cache.count;
}

void SetLazyFreeForTest(bool available) {
    ChunkCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    cache.lazyFree.store(available, std::memory_order_relaxed);
    while (cache.count > 0)
        Unmap(cache.blocks[--cache.count], kMemoryChunkBytes);
}

LayerMemory GetLayerMemory() {
    ChunkCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    return {cache.inUseBytes.load(), cache.count * ChunkMemoryFootprint(kMemoryChunkBytes)};
}

}  // namespace winlayer
