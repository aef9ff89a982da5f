// The list box's entry store: see listbox_entries.h. Texts are written once into the chunk
// being filled; a chunk whose texts are all gone is freed at once, and leaves the table when
// no chunk before it is left, which is all that filling at the end and emptying from the
// front ever needs. Removals elsewhere leave holes, and once the chunks hold more than twice
// what is still listed one pass packs the texts afresh.
#include "user/listbox_entries.h"

#include <cstring>
#include <limits>
#include <new>

namespace winlayer {

namespace {

// Below this many dead spans at the front, dropping them is not worth a pass.
constexpr size_t kMinDeadSpans = 4096;
// An emptied list gives back table memory above this instead of keeping it for the next fill.
constexpr size_t kKeptWhenEmpty = 64 * 1024;

// Grows by a quarter rather than the library's doubling: the spare capacity of the span table
// is overhead that every entry pays for.
template <typename Vector>
void ReserveFor(Vector& vector, size_t more) {
    size_t needed = vector.size() + more;
    if (needed <= vector.capacity())
        return;
    size_t grown = vector.capacity() + vector.capacity() / 4 + 64;
    vector.reserve(needed > grown ? needed : grown);
}

}  // namespace

bool ListBoxEntries::Store(std::string_view text, Span* span) {
    span->offset = 0;
    span->length = static_cast<uint32_t>(text.size());
    if (text.empty())
        return true;
    if (text.size() > std::numeric_limits<uint32_t>::max())
        return false;
    bool fits = !chunks_.empty() && chunks_.back().bytes != nullptr &&
                chunks_.back().capacity - chunks_.back().used >= text.size();
    if (!fits) {
        // Chunk numbers only grow while the front is emptied: packing starts them over.
        if (firstChunk_ + chunks_.size() >= kMaxChunks && !Repack())
            return false;
        if (firstChunk_ + chunks_.size() >= kMaxChunks)
            return false;
        Chunk chunk;
        chunk.capacity =
            text.size() > kChunkBytes ? static_cast<uint32_t>(text.size()) : kChunkBytes;
        try {
            ReserveFor(chunks_, 1);
            chunk.bytes.reset(new char[chunk.capacity]);
        } catch (const std::bad_alloc&) {
            return false;
        }
        allocatedBytes_ += chunk.capacity;
        chunks_.push_back(std::move(chunk));
    }
    Chunk& chunk = chunks_.back();
    memcpy(chunk.bytes.get() + chunk.used, text.data(), text.size());
    span->offset =
        static_cast<uint32_t>((firstChunk_ + chunks_.size() - 1) * kChunkBytes + chunk.used);
    chunk.used += span->length;
    chunk.live += span->length;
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
        return;
    }
    allocatedBytes_ -= chunk.capacity;
    chunk.bytes.reset();
    chunk.capacity = chunk.used = 0;
    ++freedChunks_;
    if (index != 0)
        return;
    size_t emptied = 0;
    while (emptied + 1 < chunks_.size() && chunks_[emptied].bytes == nullptr)
        ++emptied;
    chunks_.erase(chunks_.begin(), chunks_.begin() + static_cast<ptrdiff_t>(emptied));
    firstChunk_ += emptied;
    freedChunks_ -= emptied;
}

bool ListBoxEntries::Append(std::string_view text) {
    return Insert(Count(), text);
}

bool ListBoxEntries::Insert(size_t index, std::string_view text) {
    try {
        ReserveFor(spans_, 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    Span span;
    if (!Store(text, &span))
        return false;
    // No throw: the room is there. Added at the end, as a list is filled, it moves nothing.
    if (index == Count()) {
        spans_.push_back(span);
    } else {
        spans_.insert(spans_.begin() + static_cast<ptrdiff_t>(first_ + index), span);
    }
    return true;
}

void ListBoxEntries::Erase(size_t index) {
    Release(spans_[first_ + index]);
    if (index == 0) {
        ++first_;
    } else {
        spans_.erase(spans_.begin() + static_cast<ptrdiff_t>(first_ + index));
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
    if (spans_.capacity() * sizeof(Span) > kKeptWhenEmpty) {
        std::vector<Span>().swap(spans_);
    } else {
        spans_.clear();
    }
    first_ = 0;
    liveBytes_ = 0;
    allocatedBytes_ = 0;
    freedChunks_ = 0;
}

void ListBoxEntries::CompactIfWasteful() {
    if (first_ >= kMinDeadSpans && first_ > Count()) {
        spans_.erase(spans_.begin(), spans_.begin() + static_cast<ptrdiff_t>(first_));
        first_ = 0;
    }
    bool holes = allocatedBytes_ > 2 * liveBytes_ + 2 * kChunkBytes;
    bool emptySlots = freedChunks_ > 64 && freedChunks_ > chunks_.size() / 2;
    if (holes || emptySlots)
        Repack();
}

// Writes every listed text afresh into new chunks, in list order. On running out of memory
// it keeps things as they are and answers false.
bool ListBoxEntries::Repack() {
    std::vector<Chunk> packed;
    std::vector<Span> spans;
    try {
        spans.reserve(Count());
        for (size_t i = 0; i < Count(); ++i) {
            std::string_view text = Text(i);
            Span span{0, static_cast<uint32_t>(text.size())};
            if (!text.empty()) {
                if (packed.empty() || packed.back().capacity - packed.back().used < text.size()) {
                    Chunk chunk;
                    chunk.capacity = text.size() > kChunkBytes ? span.length : kChunkBytes;
                    chunk.bytes.reset(new char[chunk.capacity]);
                    packed.push_back(std::move(chunk));
                }
                Chunk& chunk = packed.back();
                memcpy(chunk.bytes.get() + chunk.used, text.data(), text.size());
                span.offset = static_cast<uint32_t>((packed.size() - 1) * kChunkBytes + chunk.used);
                chunk.used += span.length;
                chunk.live += span.length;
            }
            spans.push_back(span);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    allocatedBytes_ = 0;
    for (const Chunk& chunk : packed)
        allocatedBytes_ += chunk.capacity;
    chunks_.swap(packed);
    firstChunk_ = 0;
    spans_.swap(spans);
    first_ = 0;
    freedChunks_ = 0;
    return true;
}

size_t ListBoxEntries::MemoryBytes() const {
    return allocatedBytes_ + chunks_.capacity() * sizeof(Chunk) + spans_.capacity() * sizeof(Span);
}

}  // namespace winlayer
