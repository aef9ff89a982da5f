// Memory for stores that fill and empty in large blocks, such as a list box's texts: blocks
// mapped from the system, not from the C library's heap. A block of kMemoryChunkBytes that
// is given back goes to a small process-wide cache, its pages handed to the system as lazily
// freed (the kernel takes them whenever it needs memory, with no swapping), so that the next
// fill takes it again without faulting its pages in afresh, as long as the kernel has not
// taken them meanwhile. Blocks beyond the cache's bound, and blocks of any other size, are
// unmapped at once.
#ifndef WINLAYER_CHUNK_MEMORY_H
#define WINLAYER_CHUNK_MEMORY_H

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <utility>

namespace winlayer {

constexpr size_t kMemoryChunkBytes = 64 * 1024;
// The cache's bound: enough for a list of about 16 MiB of text to be refilled from it.
constexpr size_t kCachedChunksMax = 256;

// A block of at least `bytes` bytes (rounded up to whole pages), or null when memory runs out.
// Its bytes hold whatever was there before: write before reading. With `filling`, for a block
// that the caller is about to fill, a fresh block has its pages made at once, in one call,
// rather than one fault at a time as they are first written.
char* TakeChunkMemory(size_t bytes, bool filling = false);
// Gives back a block that TakeChunkMemory answered for the same `bytes`. A block of
// kMemoryChunkBytes may stay resident a while, among a few given back last, until a batch of
// them is handed to the system together or SettleChunkMemory is called.
void GiveChunkMemory(char* block, size_t bytes);
// Hands every block given back so far to the system: for a store that has been emptied.
void SettleChunkMemory();

// The bytes a taken block of `bytes` bytes occupies.
size_t ChunkMemoryFootprint(size_t bytes);

// One block, given back when it goes.
class MemoryChunk {
public:
    MemoryChunk() = default;
    // Empty (null) when memory runs out.
    explicit MemoryChunk(size_t bytes, bool filling = false)
        : bytes_(TakeChunkMemory(bytes, filling)), size_(bytes) {}
    MemoryChunk(MemoryChunk&& other) noexcept
        : bytes_(std::exchange(other.bytes_, nullptr)), size_(other.size_) {}
    MemoryChunk& operator=(MemoryChunk&& other) noexcept {
        if (this != &other) {
            reset();
            bytes_ = std::exchange(other.bytes_, nullptr);
            size_ = other.size_;
        }
        return *this;
    }
    MemoryChunk(const MemoryChunk&) = delete;
    MemoryChunk& operator=(const MemoryChunk&) = delete;
    ~MemoryChunk() { reset(); }

    char* get() const { return bytes_; }
    void reset() {
        if (bytes_ != nullptr)
            GiveChunkMemory(std::exchange(bytes_, nullptr), size_);
    }

private:
    char* bytes_ = nullptr;
    size_t size_ = 0;
};

// For AddressSanitizer (no-ops in other builds): a store marks the bytes of a block it has
// not written yet as unaddressable, and makes them addressable as it writes them, so that a
// read past the end of the last text is caught as it would be past the end of a heap block.
// Blocks in the cache are unaddressable as a whole.
inline void MarkUnwritten(char* from, size_t bytes) {
    ASAN_POISON_MEMORY_REGION(from, bytes);
}
inline void MarkWritten(char* from, size_t bytes) {
    ASAN_UNPOISON_MEMORY_REGION(from, bytes);
}

// For tests: blocks now in the cache, and those of them not yet handed to the system; and, with
// `available` false, behave as on a kernel that has no lazy freeing (blocks given back are unmapped
// at once, the cache stays empty). The cache is emptied either way.
size_t CachedChunksForTest();
size_t PendingChunksForTest();
void SetLazyFreeForTest(bool available);

}  // namespace winlayer

#endif  // WINLAYER_CHUNK_MEMORY_H
