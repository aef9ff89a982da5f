// What the terminal driver shows for the character of a cell. In a UTF-8 terminal a character
// shows as itself when the terminal gives it the width the cell expects; otherwise, and for
// anything that could act as a control, the placeholder shows. Without UTF-8, characters
// outside ASCII show as the nearest ASCII letter, a line-drawing character or '?'.
#ifndef WINLAYER_TERMINAL_GLYPHS_H
#define WINLAYER_TERMINAL_GLYPHS_H

#include <curses.h>

namespace winlayer::terminal {

// Fills `out` with what a cell holding `ch` shows, with the given attributes and colour
// pair. `wide` says the cell is the first half of a wide character with room for both
// halves. Returns the columns that `out` takes: 2 only when `wide` and the terminal will draw
// it so; when a wide cell gets 1, the caller fills its second half with a blank. `marks`
// (two, 0 ending them, or null) are zero-width characters drawn in the same cell, in a UTF-8
// terminal only.
int CellGlyph(char32_t ch, bool wide, bool utf8, attr_t attrs, int pair, cchar_t& out,
              const char32_t* marks = nullptr);

}  // namespace winlayer::terminal

#endif  // WINLAYER_TERMINAL_GLYPHS_H
