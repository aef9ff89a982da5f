// The terminal driver's input parser: the bytes the terminal sends (characters in UTF-8 or the
// locale's single bytes, escape sequences of keys, SGR and X10 mouse reports, bracketed pastes)
// become input events. It knows nothing of ncurses or of the file it is fed from, so that any
// stream can be fed in pieces split anywhere: every complete sequence in what was fed becomes
// an event, and an incomplete one waits for the next piece.
#ifndef WINLAYER_TERMINAL_INPUT_H
#define WINLAYER_TERMINAL_INPUT_H

#include <string>
#include <string_view>
#include <vector>

#include "driver.h"

namespace winlayer::terminal {

// The Win32 virtual-key values the terminal produces. windows.h cannot be included beside
// curses.h (both define TRUE, FALSE, OK ...), so the few values needed are repeated here.
constexpr int kVkBack = 0x08;
constexpr int kVkTab = 0x09;
constexpr int kVkReturn = 0x0D;
constexpr int kVkEscape = 0x1B;
constexpr int kVkSpace = 0x20;
constexpr int kVkPrior = 0x21;
constexpr int kVkNext = 0x22;
constexpr int kVkEnd = 0x23;
constexpr int kVkHome = 0x24;
constexpr int kVkLeft = 0x25;
constexpr int kVkUp = 0x26;
constexpr int kVkRight = 0x27;
constexpr int kVkDown = 0x28;
constexpr int kVkInsert = 0x2D;
constexpr int kVkDelete = 0x2E;
constexpr int kVkF1 = 0x70;  // F2..F12 follow in order

constexpr int kWheelDelta = 120;

// A key's sequence as the terminal description names it.
struct KeySequence {
    std::string bytes;
    int vk;
    unsigned mods;
};

class InputParser {
public:
    // `utf8`: the terminal's characters are UTF-8, else single bytes of the locale. `keys`: the
    // sequences the terminal description gives its keys; they win over the usual xterm and
    // VT220 forms, which are always understood.
    void Configure(bool utf8, std::vector<KeySequence> keys);

    // Takes the next bytes and appends an event for every sequence they complete.
    void Feed(std::string_view bytes, std::vector<InputEvent>& out);

    // Bytes are held for the rest of a sequence, or a paste is open.
    bool Holding() const { return !held_.empty() || inPaste_; }
    bool InPaste() const { return inPaste_; }

    // Nothing more came in time: a held Escape is the Esc key, a broken sequence is dropped, an
    // open paste ends with what it has.
    void Flush(std::vector<InputEvent>& out);

private:
    enum class Step { Done, NeedMore };
    Step ParseOne(std::string_view in, size_t& used, std::vector<InputEvent>& out);
    Step ParseEscape(std::string_view in, size_t& used, std::vector<InputEvent>& out);
    Step ParseCsi(std::string_view in, size_t& used, std::vector<InputEvent>& out);
    Step ParseCharacter(std::string_view in, size_t& used, unsigned mods,
                        std::vector<InputEvent>& out);
    void ParsePaste(std::vector<InputEvent>& out);
    void AddMouse(int code, int x, int y, bool release, std::vector<InputEvent>& out);

    bool utf8_ = true;
    std::vector<KeySequence> keys_;
    std::string held_;
    bool inPaste_ = false;
    std::string paste_;
    int lastButton_ = 0;  // the button an X10 release (which names none) lets go
};

}  // namespace winlayer::terminal

#endif  // WINLAYER_TERMINAL_INPUT_H
