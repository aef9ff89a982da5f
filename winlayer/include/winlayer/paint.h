// Drawing into the character-cell surface of a window, for the layer's own controls and
// frames. Colours are system colour indices (COLOR_WINDOW, COLOR_BTNFACE, ...); a brush is a
// system colour (GetSysColorBrush, or COLOR_xxx + 1 given as a brush as window classes do).
#ifndef WINLAYER_PAINT_H
#define WINLAYER_PAINT_H

#include <windows.h>

namespace winlayer {

enum CellFlag : unsigned {
    CellUnderline = 1,  // the mnemonic letter of a caption or menu item
    CellBold = 2,
    CellReverse = 4,
    CellCaret = 8,  // where the text cursor of the focused edit stands
};

// System colour index that a brush paints with (-1 for no brush).
int BrushColor(HBRUSH brush);

// Text of 8-bit bytes at cell (x, y) of the client area behind `dc`, clipped to the client
// area; `len` < 0 means up to the terminating zero. Returns the cells used (see text.h for how
// bytes become cells). Tabs are not expanded here.
int PaintText(HDC dc, int x, int y, const char* bytes, int len, int fg, int bg, unsigned flags = 0);
// Like PaintText, but '&' marks the next character as the mnemonic (underlined) and "&&"
// stands for one '&'. Returns the cells used.
int PaintMnemonicText(HDC dc, int x, int y, const char* text, int fg, int bg);
// Cells a PaintMnemonicText of `text` uses.
int MnemonicTextWidth(const char* text);
// The mnemonic character of a caption ('&x' gives 'X', upper-cased), or 0.
char MnemonicOf(const char* text);

void PaintCell(HDC dc, int x, int y, char32_t ch, int fg, int bg, unsigned flags = 0);
void PaintFill(HDC dc, const RECT& rect, int bg, char32_t ch = U' ', int fg = COLOR_WINDOWTEXT);

enum class FrameKind { Single, Double, Raised, Sunken, Black };
// A box of line-drawing characters along the edge of `rect` (cells), inside it.
void PaintFrame(HDC dc, const RECT& rect, FrameKind kind, int fg, int bg);

// Whether the process's dialogs take the 3-D look (turned on by the 3-D control library).
bool ThreeDLook();
void SetThreeDLook(bool on);

}  // namespace winlayer

#endif  // WINLAYER_PAINT_H
