// Global memory: a handle is a block of its own with a lock count, known in a table so that a
// stale or foreign handle fails as on Win32 instead of being used.
#include "kernel/global_memory.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace winlayer {

namespace {

struct Block {
    std::vector<char> bytes;
    unsigned locks = 0;
};

struct GlobalMemory {
    std::mutex lock;
    std::unordered_map<HGLOBAL, std::unique_ptr<Block>> blocks;
};

GlobalMemory& Memory() {
    static GlobalMemory* memory = new GlobalMemory;
    return *memory;
}

// The block of a handle; null, with ERROR_INVALID_HANDLE, for one that is no live block. Under
// the table's lock.
Block* FindLocked(HGLOBAL handle) {
    auto found = Memory().blocks.find(handle);
    if (found == Memory().blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return found->second.get();
}

}  // namespace

bool IsGlobalBlock(HGLOBAL block) {
    std::lock_guard<std::mutex> guard(Memory().lock);
    return FindLocked(block) != nullptr;
}

bool GlobalBlockText(HGLOBAL handle, std::string& text) {
    std::lock_guard<std::mutex> guard(Memory().lock);
    Block* block = FindLocked(handle);
    if (block == nullptr)
        return false;
    const char* bytes = block->bytes.data();
    const void* zero = memchr(bytes, 0, block->bytes.size());
    size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - bytes)
                                    : block->bytes.size();
    text.assign(bytes, length);
    return true;
}

}  // namespace winlayer

using winlayer::Block;
using winlayer::FindLocked;
using winlayer::Memory;

extern "C" HGLOBAL WINAPI GlobalAlloc(UINT uFlags, size_t dwBytes) {
    if (uFlags != GMEM_MOVEABLE) {  // the one kind the layer has
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    std::unique_ptr<Block> block;
    try {
        block = std::make_unique<Block>();
        block->bytes.resize(dwBytes > 0 ? dwBytes : 1);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    HGLOBAL handle = block.get();
    std::lock_guard<std::mutex> guard(Memory().lock);
    try {
        Memory().blocks.emplace(handle, std::move(block));
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    return handle;
}

extern "C" LPVOID WINAPI GlobalLock(HGLOBAL hMem) {
    std::lock_guard<std::mutex> guard(Memory().lock);
    Block* block = FindLocked(hMem);
    if (block == nullptr)
        return NULL;
    ++block->locks;
    return block->bytes.data();
}

extern "C" BOOL WINAPI GlobalUnlock(HGLOBAL hMem) {
    std::lock_guard<std::mutex> guard(Memory().lock);
    Block* block = FindLocked(hMem);
    if (block == nullptr)
        return FALSE;
    if (block->locks > 0)
        --block->locks;
    SetLastError(ERROR_SUCCESS);  // FALSE with no error: the block is no longer locked
    return block->locks > 0 ? TRUE : FALSE;
}

extern "C" HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) {
    std::unique_ptr<Block> freed;  // released after the table's lock
    std::lock_guard<std::mutex> guard(Memory().lock);
    auto found = Memory().blocks.find(hMem);
    if (found == Memory().blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return hMem;
    }
    freed = std::move(found->second);
    Memory().blocks.erase(found);
    return NULL;
}
