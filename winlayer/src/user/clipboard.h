// The clipboard's text, for the controls that copy and paste (the edit) and for the terminal's
// own paste, which puts the pasted text on the clipboard as the program takes it.
#ifndef WINLAYER_USER_CLIPBOARD_H
#define WINLAYER_USER_CLIPBOARD_H

#include <windows.h>

#include <string>

namespace winlayer {

// What a paste takes: the CF_TEXT text on the clipboard, or nothing while another thread has
// the clipboard open.
std::string ClipboardText();

// Puts `text` on the clipboard in place of what was there (an edit's WM_COPY or WM_CUT, the
// terminal's paste); nothing while another thread has the clipboard open.
void CopyToClipboard(std::string text);

// The terminal's paste onto the clipboard: its line ends (terminals send CR for a line break,
// some LF or CR LF) become the clipboard's CR LF.
void CopyTerminalPaste(const std::string& text);

}  // namespace winlayer

#endif  // WINLAYER_USER_CLIPBOARD_H
