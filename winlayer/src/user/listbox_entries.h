// The entries of a list box: 8-bit texts packed one after another into 64 KiB chunks, with a
// table of (offset, length) spans. Appending and removing the first entry are O(1) amortised,
// so that a list of 100,000 lines fills and empties one entry at a time in milliseconds, and
// each entry costs its text plus 8 to 10 bytes of span table (chunks emptied from the front
// are given back at once, with no copying; scattered removals are reclaimed by a repacking
// pass).
#ifndef WINLAYER_LISTBOX_ENTRIES_H
#define WINLAYER_LISTBOX_ENTRIES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace winlayer {

class ListBoxEntries {
public:
    size_t Count() const { return spans_.size() - first_; }

    // Each returns false, and changes nothing, when memory runs out.
    bool Append(std::string_view text);
    bool Insert(size_t index, std::string_view text);  // index <= Count()

    void Erase(size_t index);  // index < Count()
    void Clear();

    std::string_view Text(size_t index) const {
        const Span& span = spans_[first_ + index];
        if (span.length == 0)
            return {};
        const Chunk& chunk = chunks_[span.offset / kChunkBytes - firstChunk_];
        return std::string_view(chunk.bytes.get() + span.offset % kChunkBytes, span.length);
    }

    // Bytes held for the entries: chunks and tables, counted by capacity.
    size_t MemoryBytes() const;

private:
    static constexpr uint32_t kChunkBytes = 64 * 1024;
    static constexpr size_t kMaxChunks = 65536;  // offsets are 32 bits

    // An offset names chunk offset / kChunkBytes and the byte offset % kChunkBytes in it. A
    // text longer than a chunk gets a chunk of its own, of its size. Chunks emptied at the
    // front leave the table, so chunks_[0] is chunk number firstChunk_.
    struct Span {
        uint32_t offset;
        uint32_t length;
    };
    struct Chunk {
        std::unique_ptr<char[]> bytes;  // null once every text in it is gone
        uint32_t capacity = 0;
        uint32_t used = 0;
        uint32_t live = 0;  // bytes of texts still listed
    };

    bool Store(std::string_view text, Span* span);
    void Release(const Span& span);
    void CompactIfWasteful();
    bool Repack();

    std::vector<Chunk> chunks_;
    size_t firstChunk_ = 0;
    std::vector<Span> spans_;
    size_t first_ = 0;  // spans_[0, first_) belong to entries removed from the front
    size_t liveBytes_ = 0;
    size_t allocatedBytes_ = 0;
    size_t freedChunks_ = 0;
};

}  // namespace winlayer

#endif  // WINLAYER_LISTBOX_ENTRIES_H
