// The blocks behind the layer's large stores: see chunk_memory.h. A block is an anonymous
// private mapping of its own.
#include "kernel/chunk_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

#include <winlayer/memory.h>

namespace winlayer {

namespace {

std::atomic<size_t> g_inUseBytes{0};

size_t PageBytes() {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

}  // namespace

size_t ChunkMemoryFootprint(size_t bytes) {
    size_t page = PageBytes();
    return (bytes + page - 1) / page * page;
}

char* TakeChunkMemory(size_t bytes) {
    if (bytes == 0)
        return nullptr;
    size_t footprint = ChunkMemoryFootprint(bytes);
    void* mapped =
        mmap(nullptr, footprint, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    g_inUseBytes += footprint;
    return static_cast<char*>(mapped);
}

void GiveChunkMemory(char* block, size_t bytes) {
    size_t footprint = ChunkMemoryFootprint(bytes);
    g_inUseBytes -= footprint;
    MarkWritten(block, footprint);  // the range may be mapped again for anything
    munmap(block, footprint);
}

LayerMemory GetLayerMemory() {
    return {g_inUseBytes.load()};
}

}  // namespace winlayer
