// Memory for stores that fill and empty in large blocks, such as a list box's texts: blocks
// mapped from the system, not from the C library's heap, and unmapped when given back, so that
// an emptied store keeps nothing resident.
#ifndef WINLAYER_CHUNK_MEMORY_H
#define WINLAYER_CHUNK_MEMORY_H

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <utility>

namespace winlayer {

constexpr size_t kMemoryChunkBytes = 64 * 1024;

// A block of at least `bytes` bytes (rounded up to whole pages), or null when memory runs out.
// Its pages are zero-filled as they are first touched.
char* TakeChunkMemory(size_t bytes);
// Gives back a block that TakeChunkMemory answered for the same `bytes`.
void GiveChunkMemory(char* block, size_t bytes);

// The bytes a taken block of `bytes` bytes occupies.
size_t ChunkMemoryFootprint(size_t bytes);

// One block, given back when it goes.
class MemoryChunk {
public:
    MemoryChunk() = default;
    // Empty (null) when memory runs out.
    explicit MemoryChunk(size_t bytes) : bytes_(TakeChunkMemory(bytes)), size_(bytes) {}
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
inline void MarkUnwritten(char* from, size_t bytes) {
    ASAN_POISON_MEMORY_REGION(from, bytes);
}
inline void MarkWritten(char* from, size_t bytes) {
    ASAN_UNPOISON_MEMORY_REGION(from, bytes);
}

}  // namespace winlayer

#endif  // WINLAYER_CHUNK_MEMORY_H
