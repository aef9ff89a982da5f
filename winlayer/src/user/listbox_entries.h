// The entries of a list box: 8-bit texts packed one after another into 64 KiB chunks, with a
// table of (offset, length) spans. Appending and removing the first entry are O(1) amortised,
// so that a list of 100,000 lines fills and empties one entry at a time in milliseconds, and
// each entry costs its text plus 8 to 9 bytes of span table (chunks emptied from the front
// are given back at once, with no copying; scattered removals are reclaimed by a repacking
// pass). Texts and table alike live in chunks from kernel/chunk_memory.h, given back to the
// system as they empty.
#ifndef WINLAYER_LISTBOX_ENTRIES_H
#define WINLAYER_LISTBOX_ENTRIES_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/chunk_memory.h"

namespace winlayer {

class ListBoxEntries {
public:
    ListBoxEntries() = default;
    ListBoxEntries(ListBoxEntries&&) = default;
    ListBoxEntries& operator=(ListBoxEntries&&) = default;
    ~ListBoxEntries() { Clear(); }

    size_t Count() const { return spans_.size(); }

    // Each returns false, and changes nothing, when memory runs out.
    bool Append(std::string_view text);
    bool Insert(size_t index, std::string_view text);  // index <= Count()

    void Erase(size_t index);  // index < Count()
    void Clear();

    std::string_view Text(size_t index) const {
        const Span& span = spans_[index];
        if (span.length == 0)
            return {};
        const Chunk& chunk = chunks_[span.offset / kChunkBytes - firstChunk_];
        return std::string_view(chunk.memory.get() + span.offset % kChunkBytes, span.length);
    }

    // Bytes held for the entries: chunks (as mapped) and tables, counted by capacity.
    size_t MemoryBytes() const;

private:
    static constexpr uint32_t kChunkBytes = kMemoryChunkBytes;
    static constexpr size_t kMaxChunks = 65536;  // offsets are 32 bits

    // An offset names chunk offset / kChunkBytes and the byte offset % kChunkBytes in it. A
    // text longer than a chunk gets a chunk of its own, of its size. Chunks emptied at the
    // front leave the table, so chunks_[0] is chunk number firstChunk_.
    struct Span {
        uint32_t offset;
        uint32_t length;
    };
    struct Chunk {
        MemoryChunk memory;  // null once every text in it is gone
        uint32_t capacity = 0;
        uint32_t used = 0;
        uint32_t live = 0;  // bytes of texts still listed
    };

    // The spans in list order, in blocks of one chunk each: growing copies nothing, and the
    // blocks of entries removed from the front are given back as they go.
    class SpanTable {
    public:
        SpanTable() = default;
        SpanTable(SpanTable&& other) noexcept { *this = std::move(other); }
        SpanTable& operator=(SpanTable&& other) noexcept {  // leaves `other` empty
            if (this != &other) {
                blocks_ = std::move(other.blocks_);
                other.blocks_.clear();
                first_ = std::exchange(other.first_, 0);
                size_ = std::exchange(other.size_, 0);
            }
            return *this;
        }

        size_t size() const { return size_; }
        Span& operator[](size_t index) { return Slot(first_ + index); }
        const Span& operator[](size_t index) const {
            size_t at = first_ + index;
            return reinterpret_cast<const Span*>(blocks_[at / kPerBlock].get())[at % kPerBlock];
        }

        bool Reserve(size_t more);  // room for `more` spans; false when memory runs out
        // After Reserve:
        void PushBack(const Span& span);
        void Insert(size_t index, const Span& span);

        void Erase(size_t index);
        void PopFront();
        void Clear();  // every block is given back
        size_t MemoryBytes() const;

    private:
        static constexpr size_t kPerBlock = kMemoryChunkBytes / sizeof(Span);

        Span* Block(size_t block) { return reinterpret_cast<Span*>(blocks_[block].get()); }
        Span& Slot(size_t at) { return Block(at / kPerBlock)[at % kPerBlock]; }
        void DropSpareBlocks();

        std::vector<MemoryChunk> blocks_;
        size_t first_ = 0;  // slots of blocks_[0] before the first span
        size_t size_ = 0;
    };

    static bool MakeChunk(size_t bytes, Chunk* chunk);
    static void Write(Chunk& chunk, std::string_view text);
    bool Store(std::string_view text, Span* span);
    void Release(const Span& span);
    void CompactIfWasteful();
    bool Repack();

    std::vector<Chunk> chunks_;
    size_t firstChunk_ = 0;
    SpanTable spans_;
    size_t liveBytes_ = 0;
    size_t allocatedBytes_ = 0;
    size_t freedChunks_ = 0;
};

}  // namespace winlayer

#endif  // WINLAYER_LISTBOX_ENTRIES_H
