// The layer's memory that does not come from the C library's allocator (the texts of list
// boxes), for tools that measure a program's memory beside what malloc reports.
#ifndef WINLAYER_MEMORY_H
#define WINLAYER_MEMORY_H

#include <cstddef>

namespace winlayer {

struct LayerMemory {
    size_t inUseBytes;  // mapped and held by the layer's stores
};

LayerMemory GetLayerMemory();

}  // namespace winlayer

#endif  // WINLAYER_MEMORY_H
