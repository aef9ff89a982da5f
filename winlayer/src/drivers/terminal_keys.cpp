// The terminal driver's keyboard and mouse: ncurses characters, key codes and mouse reports
// become input events. Escape needs care: alone it is the Esc key, followed at once by a key it
// is that key with Alt, and followed by "[200~" it opens a bracketed paste.
#include "terminal_keys.h"

#include <curses.h>
#include <winlayer/text.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace winlayer::terminal {
namespace {

constexpr char32_t kEscape = 0x1B;

// Pasted text longer than this is cut (the rest of the paste is still read and dropped).
constexpr size_t kMaxPasteBytes = 1 << 20;
// How long the rest of an escape sequence or a paste may take to arrive, in milliseconds.
constexpr int kSequenceWaitMs = 50;
constexpr int kPasteWaitMs = 500;

unsigned ModIf(bool on, InputModifier modifier) {
    return on ? unsigned{modifier} : 0u;
}

InputEvent KeyEvent(int vk, unsigned mods, std::string text) {
    InputEvent event;
    event.kind = InputEvent::Key;
    event.vk = vk;
    event.mods = mods;
    event.text = std::move(text);
    return event;
}

// xterm's numbering of modified function keys: F13..F24 are Shift+F1..F12, then Ctrl,
// Ctrl+Shift, Alt and Alt+Shift, twelve each.
constexpr std::array<unsigned, 6> kFunctionKeyGroupMods = {
    0, ModShift, ModCtrl, ModCtrl | ModShift, ModAlt, ModAlt | ModShift,
};

struct NamedKey {
    int code;
    int vk;
    unsigned mods;
};

const NamedKey kNamedKeys[] = {
    {KEY_UP, kVkUp, 0},
    {KEY_DOWN, kVkDown, 0},
    {KEY_LEFT, kVkLeft, 0},
    {KEY_RIGHT, kVkRight, 0},
    {KEY_SR, kVkUp, ModShift},
    {KEY_SF, kVkDown, ModShift},
    {KEY_SLEFT, kVkLeft, ModShift},
    {KEY_SRIGHT, kVkRight, ModShift},
    {KEY_HOME, kVkHome, 0},
    {KEY_SHOME, kVkHome, ModShift},
    {KEY_END, kVkEnd, 0},
    {KEY_SEND, kVkEnd, ModShift},
    {KEY_PPAGE, kVkPrior, 0},
    {KEY_SPREVIOUS, kVkPrior, ModShift},
    {KEY_NPAGE, kVkNext, 0},
    {KEY_SNEXT, kVkNext, ModShift},
    {KEY_IC, kVkInsert, 0},
    {KEY_SIC, kVkInsert, ModShift},
    {KEY_DC, kVkDelete, 0},
    {KEY_SDC, kVkDelete, ModShift},
    // Find and Select sit where Home and End are on the VT220 keypad; tmux and screen send
    // their codes for Home and End.
    {KEY_FIND, kVkHome, 0},
    {KEY_SELECT, kVkEnd, 0},
    // The keypad's corner keys, as some terminals report them.
    {KEY_A1, kVkHome, 0},
    {KEY_A3, kVkPrior, 0},
    {KEY_C1, kVkEnd, 0},
    {KEY_C3, kVkNext, 0},
};

// Keys of the VT220 form ESC [ n ~, by n.
constexpr std::pair<int, int> kTildeKeys[] = {
    {1, kVkHome},    {2, kVkInsert},  {3, kVkDelete},  {4, kVkEnd},      {5, kVkPrior},
    {6, kVkNext},    {7, kVkHome},    {8, kVkEnd},     {11, kVkF1},      {12, kVkF1 + 1},
    {13, kVkF1 + 2}, {14, kVkF1 + 3}, {15, kVkF1 + 4}, {17, kVkF1 + 5},  {18, kVkF1 + 6},
    {19, kVkF1 + 7}, {20, kVkF1 + 8}, {21, kVkF1 + 9}, {23, kVkF1 + 10}, {24, kVkF1 + 11},
};

// Keys of the forms ESC [ 1 ; m X and ESC O X, by X ('Z' is Shift+Tab).
constexpr std::pair<char32_t, int> kFinalKeys[] = {
    {'A', kVkUp},     {'B', kVkDown},   {'C', kVkRight}, {'D', kVkLeft},
    {'H', kVkHome},   {'F', kVkEnd},    {'P', kVkF1},    {'Q', kVkF1 + 1},
    {'R', kVkF1 + 2}, {'S', kVkF1 + 3}, {'Z', kVkTab},
};

}  // namespace

void KeyReader::Init(bool bracketedPaste, bool utf8) {
    bracketedPaste_ = bracketedPaste;
    utf8_ = utf8;
    // Terminals of the xterm kind name Shift/Alt/Ctrl cursor keys kUP2..kUP8 and so on, where
    // the digit less one holds the modifiers as bits (1 Shift, 2 Alt, 4 Ctrl). ncurses gives
    // each a key code of its own, which key_defined tells.
    struct Base {
        const char* name;
        int vk;
    };
    const Base bases[] = {{"kUP", kVkUp},     {"kDN", kVkDown},  {"kLFT", kVkLeft},
                          {"kRIT", kVkRight}, {"kHOM", kVkHome}, {"kEND", kVkEnd},
                          {"kPRV", kVkPrior}, {"kNXT", kVkNext}, {"kIC", kVkInsert},
                          {"kDC", kVkDelete}};
    modifiedKeys_.clear();
    for (const Base& base : bases) {
        for (int level = 2; level <= 8; ++level) {
            std::string name = base.name + std::to_string(level);
            const char* sequence = tigetstr(name.c_str());
            if (sequence == nullptr || sequence == reinterpret_cast<char*>(-1))
                continue;
            int code = key_defined(sequence);
            if (code <= 0)
                continue;
            unsigned bits = static_cast<unsigned>(level - 1);
            unsigned mods =
                ModIf(bits & 1, ModShift) | ModIf(bits & 2, ModAlt) | ModIf(bits & 4, ModCtrl);
            modifiedKeys_.push_back({code, base.vk, mods});
        }
    }
}

bool KeyReader::Read(InputEvent& event, int waitMs) {
    if (!pending_.empty()) {
        event = std::move(pending_.front());
        pending_.pop_front();
        return true;
    }
    RawKey key;
    // A raw key that makes no event (the rest of an unknown sequence) is dropped and the next
    // one, if it is already there, is tried.
    while (NextRaw(key, waitMs)) {
        event = InputEvent{};
        if (TranslateRaw(key, event))
            return true;
        if (!pending_.empty())
            return Read(event, 0);
        waitMs = 0;
    }
    return false;
}

bool KeyReader::NextRaw(RawKey& key, int waitMs) {
    if (!pushedBack_.empty()) {
        key = pushedBack_.front();
        pushedBack_.pop_front();
        return true;
    }
    wtimeout(stdscr, waitMs);
    if (!utf8_) {
        // Outside UTF-8 the terminal sends the locale's 8-bit characters, taken as bytes.
        int code = wgetch(stdscr);
        if (code == ERR)
            return false;
        key = {code >= KEY_MIN, code};
        return true;
    }
    wint_t code = 0;
    int status = wget_wch(stdscr, &code);
    if (status == ERR)
        return false;
    key = {status == KEY_CODE_YES, static_cast<int>(code)};
    return true;
}

bool KeyReader::TranslateRaw(const RawKey& key, InputEvent& event) {
    if (key.isKeyCode) {
        if (key.code == KEY_MOUSE)
            return TranslateMouse(event);
        if (key.code == KEY_RESIZE) {
            event.kind = InputEvent::Resize;
            event.cols = COLS;
            event.rows = LINES;
            return true;
        }
        return TranslateKeyCode(key.code, event);
    }
    if (static_cast<char32_t>(key.code) == kEscape)
        return TranslateEscape(event);
    return TranslateCharacter(static_cast<char32_t>(key.code), event);
}

bool KeyReader::TranslateCharacter(char32_t ch, InputEvent& event) {
    switch (ch) {
        case '\r':
            event = KeyEvent(kVkReturn, 0, "\r");
            return true;
        case '\n':
            event = KeyEvent(kVkReturn, ModCtrl, "\n");
            return true;  // Ctrl+Enter, Ctrl+J
        case '\t':
            event = KeyEvent(kVkTab, 0, "\t");
            return true;
        case '\b':
        case 0x7F:
            event = KeyEvent(kVkBack, 0, "\b");
            return true;
        case 0:
            event = KeyEvent(kVkSpace, ModCtrl, "");
            return true;  // Ctrl+Space, Ctrl+@
        case ' ':
            event = KeyEvent(kVkSpace, 0, " ");
            return true;
        default:
            break;
    }
    if (ch >= 1 && ch <= 26) {
        event = KeyEvent('A' + static_cast<int>(ch) - 1, ModCtrl, std::string(1, char(ch)));
        return true;
    }
    if (ch < 0x20) {  // Ctrl+\ ] ^ _
        event = KeyEvent(0, ModCtrl, std::string(1, static_cast<char>(ch)));
        return true;
    }
    if (ch >= 'a' && ch <= 'z') {
        event = KeyEvent(static_cast<int>(ch - 'a' + 'A'), 0, std::string(1, char(ch)));
        return true;
    }
    if (ch >= 'A' && ch <= 'Z') {
        event = KeyEvent(static_cast<int>(ch), ModShift, std::string(1, char(ch)));
        return true;
    }
    if (ch >= '0' && ch <= '9') {
        event = KeyEvent(static_cast<int>(ch), 0, std::string(1, char(ch)));
        return true;
    }
    std::string text = EightBitText(ch);
    if (text.empty())
        return false;
    event = KeyEvent(0, 0, std::move(text));
    return true;
}

bool KeyReader::TranslateKeyCode(int code, InputEvent& event) {
    if (code == KEY_ENTER) {
        event = KeyEvent(kVkReturn, 0, "\r");
        return true;
    }
    if (code == KEY_BTAB) {
        event = KeyEvent(kVkTab, ModShift, "");
        return true;
    }
    if (code == KEY_BACKSPACE) {
        event = KeyEvent(kVkBack, 0, "\b");
        return true;
    }
    if (code >= KEY_F(1) && code <= KEY_F(63)) {
        int index = code - KEY_F(1);
        event = KeyEvent(kVkF1 + index % 12, kFunctionKeyGroupMods[index / 12], "");
        return true;
    }
    for (const NamedKey& key : kNamedKeys) {
        if (key.code == code) {
            event = KeyEvent(key.vk, key.mods, "");
            return true;
        }
    }
    for (const ModifiedKey& key : modifiedKeys_) {
        if (key.code == code) {
            event = KeyEvent(key.vk, key.mods, "");
            return true;
        }
    }
    return false;
}

bool KeyReader::TranslateMouse(InputEvent& event) {
    MEVENT report{};
    if (getmouse(&report) != OK)
        return false;
    unsigned mods = ModIf(report.bstate & BUTTON_SHIFT, ModShift) |
                    ModIf(report.bstate & BUTTON_CTRL, ModCtrl) |
                    ModIf(report.bstate & BUTTON_ALT, ModAlt);
    auto add = [&](InputEvent::Kind kind, int button, int delta) {
        InputEvent e;
        e.kind = kind;
        e.mods = mods;
        e.x = report.x;
        e.y = report.y;
        e.button = button;
        e.delta = delta;
        pending_.push_back(e);
    };
    const mmask_t b = report.bstate;
    // A click or a press and release together (ncurses may merge them) give both events.
    if (b & (BUTTON1_PRESSED | BUTTON1_CLICKED))
        add(InputEvent::MouseDown, 0, 0);
    if (b & (BUTTON1_RELEASED | BUTTON1_CLICKED))
        add(InputEvent::MouseUp, 0, 0);
    if (b & (BUTTON3_PRESSED | BUTTON3_CLICKED))
        add(InputEvent::MouseDown, 1, 0);
    if (b & (BUTTON3_RELEASED | BUTTON3_CLICKED))
        add(InputEvent::MouseUp, 1, 0);
    if (b & BUTTON4_PRESSED)
        add(InputEvent::Wheel, 0, kWheelDelta);
    if (b & BUTTON5_PRESSED)
        add(InputEvent::Wheel, 0, -kWheelDelta);
    if (pending_.empty())
        return false;
    event = std::move(pending_.front());
    pending_.pop_front();
    return true;
}

bool KeyReader::TranslateEscape(InputEvent& event) {
    RawKey next;
    // What follows at once was sent with the Escape: Alt+key, or a sequence ncurses does not
    // know. Nothing at once: the Esc key itself.
    if (!NextRaw(next, 0)) {
        event = KeyEvent(kVkEscape, 0, "\x1b");
        return true;
    }
    if (!next.isKeyCode) {
        if (next.code == kEscape) {
            event = KeyEvent(kVkEscape, ModAlt, "\x1b");
            return true;
        }
        if (next.code == '[' || next.code == 'O') {
            if (next.code == '[' && bracketedPaste_ && ReadExpected(U"200~")) {
                ReadPaste(event);
                return true;
            }
            // A sequence ncurses did not know from the terminal description.
            std::string body;
            char32_t final = 0;
            if (ReadSequence(static_cast<char32_t>(next.code), body, final)) {
                return DecodeSequence(body, final, event);  // an unknown one is dropped
            }
        }
    }
    InputEvent keyed;
    if (!TranslateRaw(next, keyed)) {
        event = KeyEvent(kVkEscape, 0, "\x1b");
        return true;
    }
    if (keyed.kind != InputEvent::Key) {
        // Esc pressed just before a mouse report or a resize: both count.
        pending_.push_back(std::move(keyed));
        event = KeyEvent(kVkEscape, 0, "\x1b");
        return true;
    }
    event = std::move(keyed);
    event.mods |= ModAlt;
    return true;
}

bool KeyReader::ReadSequence(char32_t introducer, std::string& body, char32_t& final) {
    // ESC [ takes parameter bytes (0x30-0x3F) and intermediates (0x20-0x2F) up to a final byte
    // (0x40-0x7E); ESC O takes one final byte. Anything else means the user typed Alt+[ or
    // Alt+O, and what was read goes back.
    auto isFinal = [](const RawKey& k) { return !k.isKeyCode && k.code >= 0x40 && k.code <= 0x7E; };
    auto isMiddle = [](const RawKey& k) {
        return !k.isKeyCode && k.code >= 0x20 && k.code <= 0x3F;
    };
    body.clear();
    final = 0;
    RawKey key;
    if (!NextRaw(key, 0))
        return false;
    if (isFinal(key)) {
        final = static_cast<char32_t>(key.code);
        return true;
    }
    if (introducer == 'O' || !isMiddle(key)) {
        PushBack(key);
        return false;
    }
    body += static_cast<char>(key.code);
    for (int i = 0; i < 64 && NextRaw(key, kSequenceWaitMs); ++i) {
        if (isFinal(key)) {
            final = static_cast<char32_t>(key.code);
            return true;
        }
        if (!isMiddle(key)) {
            PushBack(key);
            return true;  // broken off: dropped
        }
        body += static_cast<char>(key.code);
    }
    return true;
}

bool KeyReader::DecodeSequence(const std::string& body, char32_t final, InputEvent& event) {
    // The VT220 and xterm forms: ESC [ n ~ for the editing and function keys, ESC [ 1 ; m X
    // and ESC O X for cursor keys and F1..F4, where m less one holds Shift 1, Alt 2, Ctrl 4.
    int number = 1;
    int modifier = 1;
    if (!body.empty()) {
        size_t semicolon = body.find(';');
        std::string first = body.substr(0, semicolon);
        if (first.empty() || first.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        number = std::stoi(first.substr(0, 4));
        if (semicolon != std::string::npos) {
            std::string second = body.substr(semicolon + 1);
            if (second.empty() || second.size() > 3 ||
                second.find_first_not_of("0123456789") != std::string::npos) {
                return false;
            }
            modifier = std::stoi(second);
        }
    }
    unsigned bits = modifier > 1 ? static_cast<unsigned>(modifier - 1) : 0;
    unsigned mods = ModIf(bits & 1, ModShift) | ModIf(bits & 2, ModAlt) | ModIf(bits & 4, ModCtrl);
    if (final == '~') {
        for (const auto& [code, vk] : kTildeKeys) {
            if (code == number) {
                event = KeyEvent(vk, mods, "");
                return true;
            }
        }
        return false;
    }
    for (const auto& [code, vk] : kFinalKeys) {
        if (code == final) {
            event = KeyEvent(vk, final == 'Z' ? mods | ModShift : mods, "");
            return true;
        }
    }
    return false;
}

bool KeyReader::ReadExpected(std::u32string_view expected) {
    std::vector<RawKey> taken;
    bool matched = true;
    for (char32_t want : expected) {
        RawKey key;
        if (!NextRaw(key, kSequenceWaitMs)) {
            matched = false;
            break;
        }
        taken.push_back(key);
        if (key.isKeyCode || static_cast<char32_t>(key.code) != want) {
            matched = false;
            break;
        }
    }
    if (matched)
        return true;
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
        PushBack(*it);
    return false;
}

void KeyReader::ReadPaste(InputEvent& event) {
    event = InputEvent{};
    event.kind = InputEvent::Paste;
    RawKey key;
    while (NextRaw(key, kPasteWaitMs)) {
        if (key.isKeyCode)
            continue;
        char32_t ch = static_cast<char32_t>(key.code);
        if (ch == kEscape) {
            if (ReadExpected(U"[201~"))
                return;
            continue;  // a lone Escape inside pasted text is dropped; what followed is text
        }
        // Pasted text keeps its line breaks and tabs (the receiving control decides); other
        // control characters are dropped.
        if (ch < 0x20 && ch != '\t' && ch != '\r' && ch != '\n')
            continue;
        if (ch == 0x7F)
            continue;
        if (event.text.size() < kMaxPasteBytes)
            event.text += EightBitText(ch);
    }
}

}  // namespace winlayer::terminal
