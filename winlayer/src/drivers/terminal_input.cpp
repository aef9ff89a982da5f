// The terminal's bytes as input events. Escape needs care: alone it is the Esc key, followed
// by a character it is that character's key with Alt, followed by '[' or 'O' it starts a key's
// sequence or a mouse report, and "ESC [ 200 ~" opens a bracketed paste that ends at
// "ESC [ 201 ~". Keys with modifiers come in xterm's forms (ESC [ 1 ; 5 H) and in rxvt's
// (ESC [ 7 ^, ESC O a). The program's 8-bit text is UTF-8, so a key's text is its character in
// UTF-8.
#include "terminal_input.h"

#include <wchar.h>
#include <winlayer/text.h>

#include <array>
#include <utility>

namespace winlayer::terminal {
namespace {

constexpr char kEscape = 0x1B;
constexpr std::string_view kPasteEnd = "\x1b[201~";

// Pasted text longer than this is cut (the rest of the paste is still read and dropped).
constexpr size_t kMaxPasteBytes = 1 << 20;
// A sequence longer than this is no sequence of a key or a mouse report: it is dropped.
constexpr size_t kMaxSequence = 64;

unsigned ModIf(bool on, InputModifier modifier) {
    return on ? unsigned{modifier} : 0u;
}

// xterm's modifier parameter: the value less one holds Shift 1, Alt 2, Ctrl 4 (Meta 8 is
// taken as Alt).
unsigned ModsOfParameter(int parameter) {
    unsigned bits = parameter > 1 ? static_cast<unsigned>(parameter - 1) : 0;
    return ModIf(bits & 1, ModShift) | ModIf(bits & 10, ModAlt) | ModIf(bits & 4, ModCtrl);
}

// Keys of the VT220 form ESC [ n ~, by n.
constexpr std::pair<int, int> kTildeKeys[] = {
    {1, kVkHome},    {2, kVkInsert},  {3, kVkDelete},  {4, kVkEnd},      {5, kVkPrior},
    {6, kVkNext},    {7, kVkHome},    {8, kVkEnd},     {11, kVkF1},      {12, kVkF1 + 1},
    {13, kVkF1 + 2}, {14, kVkF1 + 3}, {15, kVkF1 + 4}, {17, kVkF1 + 5},  {18, kVkF1 + 6},
    {19, kVkF1 + 7}, {20, kVkF1 + 8}, {21, kVkF1 + 9}, {23, kVkF1 + 10}, {24, kVkF1 + 11},
};

// Keys of the forms ESC [ 1 ; m X and ESC O X, by X ('Z' is Shift+Tab).
constexpr std::pair<char, int> kFinalKeys[] = {
    {'A', kVkUp},     {'B', kVkDown},   {'C', kVkRight}, {'D', kVkLeft},
    {'H', kVkHome},   {'F', kVkEnd},    {'P', kVkF1},    {'Q', kVkF1 + 1},
    {'R', kVkF1 + 2}, {'S', kVkF1 + 3}, {'Z', kVkTab},
};

// rxvt's cursor keys with Ctrl, ESC O a..d, which no terminal description need name.
constexpr std::pair<char, int> kCtrlArrowKeys[] = {
    {'a', kVkUp},
    {'b', kVkDown},
    {'c', kVkRight},
    {'d', kVkLeft},
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a number of at most five digits at `in[i]`; false when there is none.
bool ReadNumber(std::string_view in, size_t& i, int& value) {
    size_t start = i;
    value = 0;
    while (i < in.size() && IsDigit(in[i]) && i - start < 5) {
        value = value * 10 + (in[i] - '0');
        ++i;
    }
    return i > start;
}

// The key of a control character or a plain ASCII character.
InputEvent AsciiKey(unsigned char ch) {
    switch (ch) {
        case '\r':
            return KeyEvent(kVkReturn, 0, "\r");
        case '\n':
            return KeyEvent(kVkReturn, ModCtrl, "\n");  // Ctrl+Enter, Ctrl+J
        case '\t':
            return KeyEvent(kVkTab, 0, "\t");
        case '\b':
        case 0x7F:
            return KeyEvent(kVkBack, 0, "\b");
        case 0:
            return KeyEvent(kVkSpace, ModCtrl, "");  // Ctrl+Space, Ctrl+@
        case ' ':
            return KeyEvent(kVkSpace, 0, " ");
        default:
            break;
    }
    std::string text(1, static_cast<char>(ch));
    if (ch >= 1 && ch <= 26)
        return KeyEvent('A' + ch - 1, ModCtrl, text);
    if (ch < 0x20)
        return KeyEvent(0, ModCtrl, text);  // Ctrl+\ ] ^ _
    if (ch >= 'a' && ch <= 'z')
        return KeyEvent(ch - 'a' + 'A', 0, text);
    if (ch >= 'A' && ch <= 'Z')
        return KeyEvent(ch, ModShift, text);
    if (ch >= '0' && ch <= '9')
        return KeyEvent(ch, 0, text);
    return KeyEvent(0, 0, text);
}

// Whether `c` may follow at position `index` (1..3) of a sequence led by `lead`: no overlong
// forms, no surrogates, nothing beyond U+10FFFF.
bool Utf8FollowerOk(unsigned char lead, size_t index, unsigned char c) {
    if ((c & 0xC0) != 0x80)
        return false;
    if (index != 1)
        return true;
    if (lead == 0xE0)
        return c >= 0xA0;
    if (lead == 0xED)
        return c <= 0x9F;
    if (lead == 0xF0)
        return c >= 0x90;
    if (lead == 0xF4)
        return c <= 0x8F;
    return true;
}

enum class Utf8Result { Character, NeedMore, Invalid };

// Decodes the character at the start of `in` (its first byte is 0x80 or above).
Utf8Result DecodeUtf8(std::string_view in, char32_t& ch, size_t& length) {
    unsigned char lead = static_cast<unsigned char>(in[0]);
    length = Utf8LeadLength(lead);
    if (length == 0)
        return Utf8Result::Invalid;
    ch = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (size_t i = 1; i < length; ++i) {
        if (i >= in.size())
            return Utf8Result::NeedMore;
        unsigned char c = static_cast<unsigned char>(in[i]);
        if (!Utf8FollowerOk(lead, i, c))
            return Utf8Result::Invalid;
        ch = (ch << 6) | (c & 0x3F);
    }
    return Utf8Result::Character;
}

// The character a byte of 0x80 and above stands for in a terminal that is not UTF-8: the
// locale's, else Latin-1.
char32_t LocaleCharacter(unsigned char byte) {
    wint_t wide = btowc(byte);
    return wide == WEOF ? static_cast<char32_t>(byte) : static_cast<char32_t>(wide);
}

bool IsC1(char32_t ch) {
    return ch >= 0x80 && ch <= 0x9F;
}

}  // namespace

void InputParser::Configure(bool utf8, std::vector<KeySequence> keys) {
    utf8_ = utf8;
    keys_.clear();
    for (KeySequence& key : keys) {
        // Only escape sequences; the control characters are read as such.
        if (key.bytes.size() >= 2 && key.bytes[0] == kEscape)
            keys_.push_back(std::move(key));
    }
    held_.clear();
    inPaste_ = false;
    paste_.clear();
}

void InputParser::Feed(std::string_view bytes, std::vector<InputEvent>& out) {
    held_.append(bytes);
    size_t start = 0;
    while (start < held_.size()) {
        if (inPaste_) {
            held_.erase(0, start);
            start = 0;
            ParsePaste(out);
            if (inPaste_)
                return;
            continue;
        }
        size_t used = 0;
        if (ParseOne(std::string_view(held_).substr(start), used, out) == Step::NeedMore)
            break;
        start += used;
    }
    held_.erase(0, start);
}

void InputParser::Flush(std::vector<InputEvent>& out) {
    if (inPaste_) {
        // The end marker never came: the paste ends with what it has (a piece of the marker
        // that was held back is dropped).
        held_.clear();
        inPaste_ = false;
        InputEvent event;
        event.kind = InputEvent::Paste;
        event.text = std::move(paste_);
        paste_.clear();
        out.push_back(std::move(event));
        return;
    }
    if (held_ == "\x1b") {
        out.push_back(KeyEvent(kVkEscape, 0, "\x1b"));
    } else if (held_ == "\x1b\x1b") {
        out.push_back(KeyEvent(kVkEscape, ModAlt, "\x1b"));
    } else if (held_ == "\x1b[") {
        out.push_back(KeyEvent(0, ModAlt, "["));  // Alt+[
    } else if (held_ == "\x1bO") {
        out.push_back(KeyEvent('O', ModAlt | ModShift, "O"));  // Alt+Shift+O
    }
    // Anything else held is the start of a sequence that never ended, or a piece of a
    // character: dropped.
    held_.clear();
}

InputParser::Step InputParser::ParseOne(std::string_view in, size_t& used,
                                        std::vector<InputEvent>& out) {
    if (in[0] == kEscape)
        return ParseEscape(in, used, out);
    return ParseCharacter(in, used, 0, out);
}

InputParser::Step InputParser::ParseCharacter(std::string_view in, size_t& used, unsigned mods,
                                              std::vector<InputEvent>& out) {
    unsigned char lead = static_cast<unsigned char>(in[0]);
    if (lead < 0x80) {
        used = 1;
        InputEvent event = AsciiKey(lead);
        event.mods |= mods;
        out.push_back(std::move(event));
        return Step::Done;
    }
    char32_t ch = 0;
    if (utf8_) {
        size_t length = 0;
        switch (DecodeUtf8(in, ch, length)) {
            case Utf8Result::NeedMore:
                return Step::NeedMore;
            case Utf8Result::Invalid:
                used = 1;  // a stray byte: dropped
                return Step::Done;
            case Utf8Result::Character:
                used = length;
                break;
        }
    } else {
        ch = LocaleCharacter(lead);
        used = 1;
    }
    if (!IsC1(ch))
        out.push_back(KeyEvent(0, mods, ToUtf8(ch)));
    return Step::Done;
}

InputParser::Step InputParser::ParseEscape(std::string_view in, size_t& used,
                                           std::vector<InputEvent>& out) {
    if (in.size() < 2)
        return Step::NeedMore;
    // The terminal description's own sequences first; the longest that matches wins.
    const KeySequence* match = nullptr;
    bool longerPossible = false;
    for (const KeySequence& key : keys_) {
        if (in.substr(0, key.bytes.size()) == key.bytes) {
            if (match == nullptr || key.bytes.size() > match->bytes.size())
                match = &key;
        } else if (key.bytes.size() > in.size() && key.bytes.compare(0, in.size(), in) == 0) {
            longerPossible = true;
        }
    }
    if (match != nullptr) {
        used = match->bytes.size();
        out.push_back(KeyEvent(match->vk, match->mods, ""));
        return Step::Done;
    }
    char next = in[1];
    if (next == '[')
        return ParseCsi(in, used, out);
    if (next == 'O') {
        // ESC O X, or ESC O m X with a modifier digit (older terminals).
        size_t i = 2;
        int modifier = 1;
        if (i < in.size() && IsDigit(in[i]))
            ReadNumber(in, i, modifier);
        if (i >= in.size())
            return Step::NeedMore;
        char final = in[i];
        if (final < 0x40 || final > 0x7E) {
            // Not a sequence: the user typed Alt+Shift+O.
            used = 2;
            out.push_back(KeyEvent('O', ModAlt | ModShift, "O"));
            return Step::Done;
        }
        used = i + 1;
        if (final == 'M') {
            out.push_back(KeyEvent(kVkReturn, ModsOfParameter(modifier), "\r"));  // keypad Enter
            return Step::Done;
        }
        for (const auto& [code, vk] : kFinalKeys) {
            if (code == final) {
                unsigned mods = ModsOfParameter(modifier) | ModIf(final == 'Z', ModShift);
                out.push_back(KeyEvent(vk, mods, ""));
                break;
            }
        }
        for (const auto& [code, vk] : kCtrlArrowKeys) {
            if (code == final)
                out.push_back(KeyEvent(vk, ModCtrl, ""));
        }
        return Step::Done;
    }
    if (longerPossible)
        return Step::NeedMore;
    if (next == kEscape) {
        // Escape before a key's own sequence: that key with Alt.
        if (in.size() < 3)
            return Step::NeedMore;
        std::vector<InputEvent> keyed;
        size_t length = 0;
        if (ParseEscape(in.substr(1), length, keyed) == Step::NeedMore)
            return Step::NeedMore;
        used = 1 + length;
        for (InputEvent& event : keyed) {
            if (event.kind == InputEvent::Key)
                event.mods |= ModAlt;
            out.push_back(std::move(event));
        }
        return Step::Done;
    }
    // Escape and a character together: that character's key with Alt.
    size_t length = 0;
    Step step = ParseCharacter(in.substr(1), length, ModAlt, out);
    if (step == Step::NeedMore)
        return step;
    used = 1 + length;
    return Step::Done;
}

InputParser::Step InputParser::ParseCsi(std::string_view in, size_t& used,
                                        std::vector<InputEvent>& out) {
    if (in.size() < 3)
        return Step::NeedMore;
    if (in[2] == '<') {
        // SGR mouse report: ESC [ < b ; x ; y M (press, motion, wheel) or m (release).
        size_t i = 3;
        int values[3] = {0, 0, 0};
        for (int n = 0; n < 3; ++n) {
            if (i >= in.size())
                return Step::NeedMore;
            if (!ReadNumber(in, i, values[n])) {
                used = i;  // broken off: what was read is dropped
                return Step::Done;
            }
            if (i >= in.size())
                return Step::NeedMore;
            char separator = in[i];
            bool last = n == 2;
            if ((!last && separator != ';') || (last && separator != 'M' && separator != 'm')) {
                used = i;
                return Step::Done;
            }
            ++i;
            if (last)
                AddMouse(values[0], values[1] - 1, values[2] - 1, separator == 'm', out);
        }
        used = i;
        return Step::Done;
    }
    if (in[2] == 'M') {
        // X10 mouse report: ESC [ M and three bytes, each the value plus 32.
        if (in.size() < 6)
            return Step::NeedMore;
        int code = static_cast<unsigned char>(in[3]) - 32;
        int x = static_cast<unsigned char>(in[4]) - 33;
        int y = static_cast<unsigned char>(in[5]) - 33;
        used = 6;
        AddMouse(code, x, y, (code & 3) == 3 && (code & 64) == 0 && (code & 32) == 0, out);
        return Step::Done;
    }
    if (in[2] == '[') {
        // The Linux console's F1..F5: ESC [ [ A..E.
        if (in.size() < 4)
            return Step::NeedMore;
        used = 4;
        if (in[3] >= 'A' && in[3] <= 'E')
            out.push_back(KeyEvent(kVkF1 + (in[3] - 'A'), 0, ""));
        return Step::Done;
    }
    // ESC [ parameters (0x30-0x3F), intermediates (0x20-0x2F), final (0x40-0x7E).
    size_t i = 2;
    while (i < in.size() && in[i] >= 0x30 && in[i] <= 0x3F)
        ++i;
    while (i < in.size() && in[i] >= 0x20 && in[i] <= 0x2F)
        ++i;
    if (i >= in.size()) {
        if (i > kMaxSequence) {
            used = i;
            return Step::Done;
        }
        return Step::NeedMore;
    }
    char final = in[i];
    if (final < 0x40 || final > 0x7E) {
        if (i == 2) {
            // Not a sequence: the user typed Alt+[.
            used = 2;
            out.push_back(KeyEvent(0, ModAlt, "["));
        } else {
            used = i;  // broken off: dropped
        }
        return Step::Done;
    }
    used = i + 1;
    std::string_view body = in.substr(2, i - 2);
    // The body: a number and an optional modifier parameter.
    int number = 1;
    int modifier = 1;
    size_t at = 0;
    if (!body.empty()) {
        if (!ReadNumber(body, at, number))
            return Step::Done;  // private or unknown parameters: not a key
        if (at < body.size()) {
            if (body[at] != ';')
                return Step::Done;
            ++at;
            if (!ReadNumber(body, at, modifier) || at != body.size())
                return Step::Done;
        }
    }
    unsigned mods = ModsOfParameter(modifier);
    if (final == '~' || final == '^') {
        if (final == '~' && number == 200 && body == "200") {
            inPaste_ = true;
            paste_.clear();
            return Step::Done;
        }
        // rxvt ends the sequence of a key held with Ctrl with '^' instead of '~'.
        if (final == '^')
            mods |= ModCtrl;
        for (const auto& [code, vk] : kTildeKeys) {
            if (code == number) {
                out.push_back(KeyEvent(vk, mods, ""));
                break;
            }
        }
        return Step::Done;
    }
    for (const auto& [code, vk] : kFinalKeys) {
        if (code == final) {
            out.push_back(KeyEvent(vk, final == 'Z' ? mods | ModShift : mods, ""));
            break;
        }
    }
    return Step::Done;
}

void InputParser::ParsePaste(std::vector<InputEvent>& out) {
    size_t end = held_.find(kPasteEnd);
    size_t take = end;
    if (end == std::string::npos) {
        // Keep back a tail that may be the start of the end marker.
        take = held_.size();
        for (size_t k = held_.size() > kPasteEnd.size() ? held_.size() - kPasteEnd.size() : 0;
             k < held_.size(); ++k) {
            if (kPasteEnd.compare(0, held_.size() - k, held_, k, held_.size() - k) == 0) {
                take = k;
                break;
            }
        }
    }
    size_t room = kMaxPasteBytes > paste_.size() ? kMaxPasteBytes - paste_.size() : 0;
    paste_.append(held_, 0, take < room ? take : room);
    if (end == std::string::npos) {
        held_.erase(0, take);
        return;
    }
    held_.erase(0, end + kPasteEnd.size());
    inPaste_ = false;
    // Pasted text keeps its line breaks and tabs (the receiving control decides); other
    // control characters, stray bytes and broken characters are dropped, and in a terminal
    // that is not UTF-8 the locale's characters become UTF-8.
    InputEvent event;
    event.kind = InputEvent::Paste;
    std::string_view text = paste_;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c >= 0x20 ? c != 0x7F : (c == '\t' || c == '\r' || c == '\n'))
                event.text += static_cast<char>(c);
            ++i;
            continue;
        }
        if (!utf8_) {
            char32_t ch = LocaleCharacter(c);
            if (!IsC1(ch))
                event.text += ToUtf8(ch);
            ++i;
            continue;
        }
        char32_t ch = 0;
        size_t length = 0;
        if (DecodeUtf8(text.substr(i), ch, length) == Utf8Result::Character) {
            if (!IsC1(ch))
                event.text.append(text.substr(i, length));
            i += length;
        } else {
            ++i;
        }
    }
    paste_.clear();
    out.push_back(std::move(event));
}

void InputParser::AddMouse(int code, int x, int y, bool release, std::vector<InputEvent>& out) {
    InputEvent event;
    event.mods = ModIf(code & 4, ModShift) | ModIf(code & 8, ModAlt) | ModIf(code & 16, ModCtrl);
    event.x = x < 0 ? 0 : x;
    event.y = y < 0 ? 0 : y;
    int button = code & 3;
    if (code & 64) {
        // Wheel: 64 away from the user, 65 towards; 66 and 67 (sideways) are not used.
        if (release || button > 1)
            return;
        event.kind = InputEvent::Wheel;
        event.delta = button == 0 ? kWheelDelta : -kWheelDelta;
        out.push_back(event);
        return;
    }
    if (code & 32) {
        event.kind = InputEvent::MouseMove;
        out.push_back(event);
        return;
    }
    if (button == 3)
        button = lastButton_;  // an X10 release names no button
    if (button == 1)
        return;  // the middle button means nothing here
    event.button = button == 2 ? 1 : 0;
    event.kind = release ? InputEvent::MouseUp : InputEvent::MouseDown;
    if (!release)
        lastButton_ = button;
    out.push_back(event);
}

}  // namespace winlayer::terminal
