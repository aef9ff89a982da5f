// What the terminal driver shows for the character of a cell. In a UTF-8 terminal a character
// shows as itself when the terminal gives it the width the cell expects; otherwise, and for
// anything that could act as a control, the placeholder shows. Sequences that a terminal may
// join into one glyph of its own width show as their parts: joiners, variation selectors and
// tags are left out, regional indicators show as their letters, skin tones as the placeholder.
// Without UTF-8, characters outside ASCII show as the nearest ASCII letter, a line-drawing
// character or '?'.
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

// Whether every terminal draws what CellGlyph shows for `ch` and `marks` in the very cells the
// layer gives it: ASCII, the line-drawing, block and shape characters the layer's frames are
// made of, and the letters shown for regional indicators. Of anything else (wide characters and
// emoji, letters of East Asian ambiguous width, right-to-left letters, combining marks) some
// terminal takes another width than the layer's.
bool SureOfWidth(char32_t ch, const char32_t* marks, bool utf8);

}  // namespace winlayer::terminal

#endif  // WINLAYER_TERMINAL_GLYPHS_H
