// How a single character is shown in cells, for the painting helpers: the same rules that
// DecodeGlyph applies to decoded text, for characters that the layer itself draws (frames,
// arrows, scroll bars).
#ifndef WINLAYER_TEXT_INTERNAL_H
#define WINLAYER_TEXT_INTERNAL_H

#include <winlayer/text.h>

namespace winlayer {

// What `ch` shows as and how many cells it takes; `length` is 1.
Glyph ShownChar(char32_t ch);

}  // namespace winlayer

#endif  // WINLAYER_TEXT_INTERNAL_H
