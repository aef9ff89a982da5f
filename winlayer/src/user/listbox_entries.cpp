// The list box's entry store: see listbox_entries.h. Texts are written once into the chunk
// being filled; a chunk whose texts are all gone is freed at once, and leaves the table when
// no chunk before it is left, which is all that filling at the end and emptying from the
// front ever needs. Removals elsewhere leave holes, and once the chunks hold more than twice
// what is still listed one pass packs the texts afresh.
#include "user/listbox_entries.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace winlayer {

namespace {

// Grows by a quarter rather than the library's doubling: the spare capacity of the chunk
// table is overhead that every entry pays for.
template <typename Vector>
void ReserveFor(Vector& vector, size_t more) {
    size_t needed = vector.size() + more;
    if (needed <= vector.capacity())
        return;
    size_t grown = vector.capacity() + vector.capacity() / 4 + 64;
    vector.reserve(needed > grown ? needed : grown);
}

}  // namespace

// A chunk for texts of `bytes` or shorter: a whole chunk, or for a longer text one of its size.
bool ListBoxEntries::MakeChunk(size_t bytes, Chunk* chunk) {
    chunk->capacity = bytes > kChunkBytes ? static_cast<uint32_t>(bytes) : kChunkBytes;
    chunk->memory = MemoryChunk(chunk->capacity);
    if (chunk->memory.get() == nullptr)
        return false;
    MarkUnwritten(chunk->memory.get(), ChunkMemoryFootprint(chunk->capacity));
    return true;
}

// Adds the text at the end of the chunk, which has room for it.
void ListBoxEntries::Write(Chunk& chunk, std::string_view text) {
    char* at = chunk.memory.get() + chunk.used;
    MarkWritten(at, text.size());
    memcpy(at, text.data(), text.size());
    chunk.used += static_cast<uint32_t>(text.size());
    chunk.live += static_cast<uint32_t>(text.size());
}

bool ListBoxEntries::Store(std::string_view text, Span* span) {
    span->offset = 0;
    span->length = static_cast<uint32_t>(text.size());
    if (text.empty())
        return true;
    if (text.size() > std::numeric_limits<uint32_t>::max())
        return false;
    bool fits = !chunks_.empty() && chunks_.back().memory.get() != nullptr &&
                chunks_.back().capacity - chunks_.back().used >= text.size();
    if (!fits) {
        // Chunk numbers only grow while the front is emptied: packing starts them over.
        if (firstChunk_ + chunks_.size() >= kMaxChunks && !Repack())
            return false;
        if (firstChunk_ + chunks_.size() >= kMaxChunks)
            return false;
        try {
            ReserveFor(chunks_, 1);
        } catch (const std::bad_alloc&) {
            return false;
        }
        Chunk chunk;
        if (!MakeChunk(text.size(), &chunk))
            return false;
        allocatedBytes_ += ChunkMemoryFootprint(chunk.capacity);
        chunks_.push_back(std::move(chunk));
    }
    Chunk& chunk = chunks_.back();
    Write(chunk, text);
    span->offset = static_cast<uint32_t>((firstChunk_ + chunks_.size() - 1) * kChunkBytes +
                                         chunk.used - span->length);
    liveBytes_ += span->length;
    return true;
}

void ListBoxEntries::Release(const Span& span) {
    if (span.length == 0)
        return;
    size_t index = span.offset / kChunkBytes - firstChunk_;
    Chunk& chunk = chunks_[index];
    chunk.live -= span.length;
    liveBytes_ -= span.length;
    if (chunk.live > 0)
        return;
    if (index + 1 == chunks_.size() && chunk.capacity == kChunkBytes) {
        chunk.used = 0;  // the chunk being filled: fill it again from the start
        MarkUnwritten(chunk.memory.get(), chunk.capacity);
        return;
    }
    allocatedBytes_ -= ChunkMemoryFootprint(chunk.capacity);
    chunk.memory.reset();
    chunk.capacity = chunk.used = 0;
    ++freedChunks_;
    if (index != 0)
        return;
    size_t emptied = 0;
    while (emptied + 1 < chunks_.size() && chunks_[emptied].memory.get() == nullptr)
        ++emptied;
    chunks_.erase(chunks_.begin(), chunks_.begin() + static_cast<ptrdiff_t>(emptied));
    firstChunk_ += emptied;
    freedChunks_ -= emptied;
}

bool ListBoxEntries::Append(std::string_view text) {
    return Insert(Count(), text);
}

bool ListBoxEntries::Insert(size_t index, std::string_view text) {
    if (!spans_.Reserve(1))
        return false;
    Span span;
    if (!Store(text, &span))
        return false;
    // Added at the end, as a list is filled, it moves nothing.
    if (index == Count()) {
        spans_.PushBack(span);
    } else {
        spans_.Insert(index, span);
    }
    return true;
}

void ListBoxEntries::Erase(size_t index) {
    Release(spans_[index]);
    if (index == 0) {
        spans_.PopFront();
    } else {
        spans_.Erase(index);
    }
    if (Count() == 0) {
        Clear();
        return;
    }
    CompactIfWasteful();
}

void ListBoxEntries::Clear() {
    chunks_.clear();
    firstChunk_ = 0;
    spans_.Clear();
    liveBytes_ = 0;
    allocatedBytes_ = 0;
    freedChunks_ = 0;
}

void ListBoxEntries::CompactIfWasteful() {
    bool holes = allocatedBytes_ > 2 * liveBytes_ + 2 * kChunkBytes;
    bool emptySlots = freedChunks_ > 64 && freedChunks_ > chunks_.size() / 2;
    if (holes || emptySlots)
        Repack();
}

// Writes every listed text afresh into new chunks, in list order. On running out of memory
// it keeps things as they are and answers false.
bool ListBoxEntries::Repack() {
    std::vector<Chunk> packed;
    SpanTable spans;
    if (!spans.Reserve(Count()))
        return false;
    try {
        for (size_t i = 0; i < Count(); ++i) {
            std::string_view text = Text(i);
            Span span{0, static_cast<uint32_t>(text.size())};
            if (!text.empty()) {
                if (packed.empty() || packed.back().capacity - packed.back().used < text.size()) {
                    Chunk chunk;
                    if (!MakeChunk(text.size(), &chunk))
                        return false;
                    packed.push_back(std::move(chunk));
                }
                Chunk& chunk = packed.back();
                Write(chunk, text);
                span.offset = static_cast<uint32_t>((packed.size() - 1) * kChunkBytes + chunk.used -
                                                    span.length);
            }
            spans.PushBack(span);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    allocatedBytes_ = 0;
    for (const Chunk& chunk : packed)
        allocatedBytes_ += ChunkMemoryFootprint(chunk.capacity);
    chunks_.swap(packed);
    firstChunk_ = 0;
    std::swap(spans_, spans);
    freedChunks_ = 0;
    return true;
}

size_t ListBoxEntries::MemoryBytes() const {
    return allocatedBytes_ + chunks_.capacity() * sizeof(Chunk) + spans_.MemoryBytes();
}

bool ListBoxEntries::SpanTable::Reserve(size_t more) {
    size_t needed = first_ + size_ + more;
    try {
        while (blocks_.size() * kPerBlock < needed) {
            MemoryChunk block(kMemoryChunkBytes);
            if (block.get() == nullptr)
                return false;
            blocks_.push_back(std::move(block));
        }
    } catch (const std::bad_alloc&) {
        return false;  // the blocks taken so far stay, as room for later
    }
    return true;
}

void ListBoxEntries::SpanTable::PushBack(const Span& span) {
    Slot(first_ + size_) = span;
    ++size_;
}

// Moves every span from `index` on one slot later, block by block: each block's last span
// goes to the start of the next.
void ListBoxEntries::SpanTable::Insert(size_t index, const Span& span) {
    ++size_;
    size_t at = first_ + index;
    size_t end = first_ + size_;
    Span carried = span;
    while (at < end) {
        Span* block = Block(at / kPerBlock);
        size_t slot = at % kPerBlock;
        size_t stop = std::min(kPerBlock, slot + (end - at));
        Span pushedOut = block[stop - 1];  // beyond the last span in the last block: unused
        memmove(block + slot + 1, block + slot, (stop - slot - 1) * sizeof(Span));
        block[slot] = carried;
        carried = pushedOut;
        at += stop - slot;
    }
}

// Moves every span after `index` one slot earlier, block by block: each block's first span
// goes to the end of the one before.
void ListBoxEntries::SpanTable::Erase(size_t index) {
    size_t at = first_ + index;
    size_t end = first_ + size_;
    while (at + 1 < end) {
        Span* block = Block(at / kPerBlock);
        size_t slot = at % kPerBlock;
        size_t stop = std::min(kPerBlock, slot + (end - at));
        memmove(block + slot, block + slot + 1, (stop - slot - 1) * sizeof(Span));
        at += stop - slot;
        if (at < end)
            block[kPerBlock - 1] = Slot(at);
    }
    --size_;
    DropSpareBlocks();
}

void ListBoxEntries::SpanTable::PopFront() {
    ++first_;
    --size_;
    if (first_ == kPerBlock) {
        blocks_.erase(blocks_.begin());
        first_ = 0;
    }
}

void ListBoxEntries::SpanTable::Clear() {
    blocks_.clear();
    first_ = 0;
    size_ = 0;
}

// Keeps one empty block beyond the spans at most, so that removing and adding at a block's
// edge does not give back and take a block each time.
void ListBoxEntries::SpanTable::DropSpareBlocks() {
    size_t used = (first_ + size_ + kPerBlock - 1) / kPerBlock;
    while (blocks_.size() > used + 1)
        blocks_.pop_back();
}

size_t ListBoxEntries::SpanTable::MemoryBytes() const {
    return blocks_.size() * kMemoryChunkBytes + blocks_.capacity() * sizeof(MemoryChunk);
}

}  // namespace winlayer
