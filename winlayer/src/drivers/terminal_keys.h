// The terminal driver's keyboard: what ncurses reads (characters, key codes, mouse reports,
// escape sequences) becomes the layer's input events, with Win32 virtual-key codes and the
// 8-bit bytes a key types. Used on the driver's thread only, like every ncurses call.
#ifndef WINLAYER_TERMINAL_KEYS_H
#define WINLAYER_TERMINAL_KEYS_H

#include <deque>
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


// Reads keys through ncurses and turns them into input events.
class KeyReader {
public:
    // Call once the terminal is set up: learns the codes ncurses gave the modified cursor keys
    // (Ctrl+Up and friends) from the terminal description. `utf8`: the terminal's characters
    // are UTF-8 (else they are the locale's single bytes).
    void Init(bool bracketedPaste, bool utf8);

    // Takes what ncurses has already buffered or what arrives within `waitMs`; true with
    // `event` filled when that made an event. Returns false at once when nothing is there.
    bool Read(InputEvent& event, int waitMs);

private:
    struct RawKey {
        bool isKeyCode;  // a KEY_xxx code rather than a character
        int code;
    };
    bool NextRaw(RawKey& key, int waitMs);
    void PushBack(const RawKey& key) { pushedBack_.push_front(key); }
    bool TranslateRaw(const RawKey& key, InputEvent& event);
    bool TranslateCharacter(char32_t ch, InputEvent& event);
    bool TranslateKeyCode(int code, InputEvent& event);
    bool TranslateMouse(InputEvent& event);
    bool TranslateEscape(InputEvent& event);
    // Reads the rest of an escape sequence after ESC `introducer` ('[' or 'O'); false, with
    // nothing taken, when what follows is no sequence (the user typed Alt+[ or Alt+O).
    bool ReadSequence(char32_t introducer, std::string& body, char32_t& final);
    // The key of a sequence of the VT220 and xterm kind that ncurses does not know.
    bool DecodeSequence(const std::string& body, char32_t final, InputEvent& event);
    // Reads `expected`; at the first difference puts back all it read and returns false.
    bool ReadExpected(std::u32string_view expected);
    void ReadPaste(InputEvent& event);

    struct ModifiedKey {
        int code;
        int vk;
        unsigned mods;
    };
    std::vector<ModifiedKey> modifiedKeys_;
    std::deque<RawKey> pushedBack_;   // read ahead while telling an escape sequence apart
    std::deque<InputEvent> pending_;  // events that one read produced beyond the first
    bool bracketedPaste_ = false;
    bool utf8_ = true;
};

}  // namespace winlayer::terminal

#endif  // WINLAYER_TERMINAL_KEYS_H
