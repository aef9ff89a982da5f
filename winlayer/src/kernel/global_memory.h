// Global memory blocks (GlobalAlloc and its kin), as a program hands data to the clipboard.
#ifndef WINLAYER_KERNEL_GLOBAL_MEMORY_H
#define WINLAYER_KERNEL_GLOBAL_MEMORY_H

#include <windows.h>

#include <string>

namespace winlayer {

// Whether `block` is a block that GlobalAlloc made and GlobalFree has not freed.
bool IsGlobalBlock(HGLOBAL block);

// The bytes of a live block up to its first zero byte (all of them when it has none); false
// for a handle that is no live block.
bool GlobalBlockText(HGLOBAL block, std::string& text);

}  // namespace winlayer

#endif  // WINLAYER_KERNEL_GLOBAL_MEMORY_H
