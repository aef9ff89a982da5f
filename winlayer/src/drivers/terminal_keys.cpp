// The terminal driver's keyboard and mouse: the terminal's bytes, read as they come, and the
// terminal description's names for its keys.
#include "terminal_keys.h"

#include <curses.h>
#include <errno.h>
#include <poll.h>
#include <term.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace winlayer::terminal {
namespace {

// How long the rest of an escape sequence or of a paste may take to arrive, in milliseconds.
constexpr int kSequenceWaitMs = 50;
constexpr int kPasteWaitMs = 500;

unsigned ModIf(bool on, InputModifier modifier) {
    return on ? unsigned{modifier} : 0u;
}

// xterm's numbering of modified function keys: F13..F24 are Shift+F1..F12, then Ctrl,
// Ctrl+Shift, Alt and Alt+Shift, twelve each.
constexpr unsigned kFunctionKeyGroupMods[] = {
    0, ModShift, ModCtrl, ModCtrl | ModShift, ModAlt, ModAlt | ModShift,
};

void AddCapability(std::vector<KeySequence>& keys, const char* name, int vk, unsigned mods) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1) || *value == '\0')
        return;
    keys.push_back({value, vk, mods});
}

std::vector<KeySequence> TerminalKeys() {
    std::vector<KeySequence> keys;
    struct Named {
        const char* name;
        int vk;
        unsigned mods;
    };
    const Named named[] = {
        {"kcuu1", kVkUp, 0},
        {"kcud1", kVkDown, 0},
        {"kcub1", kVkLeft, 0},
        {"kcuf1", kVkRight, 0},
        {"kri", kVkUp, ModShift},
        {"kind", kVkDown, ModShift},
        {"kLFT", kVkLeft, ModShift},
        {"kRIT", kVkRight, ModShift},
        {"khome", kVkHome, 0},
        {"kHOM", kVkHome, ModShift},
        {"kend", kVkEnd, 0},
        {"kEND", kVkEnd, ModShift},
        {"kpp", kVkPrior, 0},
        {"kPRV", kVkPrior, ModShift},
        {"knp", kVkNext, 0},
        {"kNXT", kVkNext, ModShift},
        {"kich1", kVkInsert, 0},
        {"kIC", kVkInsert, ModShift},
        {"kdch1", kVkDelete, 0},
        {"kDC", kVkDelete, ModShift},
        {"kcbt", kVkTab, ModShift},
        {"kent", kVkReturn, 0},
        // Find and Select sit where Home and End are on the VT220 keypad; the keypad's
        // corner keys as some terminals report them.
        {"kfnd", kVkHome, 0},
        {"kslt", kVkEnd, 0},
        {"ka1", kVkHome, 0},
        {"ka3", kVkPrior, 0},
        {"kc1", kVkEnd, 0},
        {"kc3", kVkNext, 0},
    };
    for (const Named& key : named)
        AddCapability(keys, key.name, key.vk, key.mods);
    for (int n = 1; n <= 72; ++n) {
        std::string name = "kf" + std::to_string(n);
        int index = n - 1;
        AddCapability(keys, name.c_str(), kVkF1 + index % 12, kFunctionKeyGroupMods[index / 12]);
    }
    // Terminals of the xterm kind name Shift/Alt/Ctrl cursor keys kUP2..kUP8 and so on, where
    // the digit less one holds the modifiers as bits (1 Shift, 2 Alt, 4 Ctrl).
    const std::pair<const char*, int> bases[] = {
        {"kUP", kVkUp},     {"kDN", kVkDown},   {"kLFT", kVkLeft},  {"kRIT", kVkRight},
        {"kHOM", kVkHome},  {"kEND", kVkEnd},   {"kPRV", kVkPrior}, {"kNXT", kVkNext},
        {"kIC", kVkInsert}, {"kDC", kVkDelete},
    };
    for (const auto& [base, vk] : bases) {
        for (int level = 2; level <= 8; ++level) {
            std::string name = base + std::to_string(level);
            unsigned bits = static_cast<unsigned>(level - 1);
            AddCapability(
                keys, name.c_str(), vk,
                ModIf(bits & 1, ModShift) | ModIf(bits & 2, ModAlt) | ModIf(bits & 4, ModCtrl));
        }
    }
    return keys;
}

}  // namespace

void KeyReader::Init(int fd, bool utf8) {
    fd_ = fd;
    parser_.Configure(utf8, TerminalKeys());
    events_.clear();
    next_ = 0;
}

bool KeyReader::ReadSome(int waitMs) {
    pollfd fd{fd_, POLLIN, 0};
    int ready = poll(&fd, 1, waitMs);
    if (ready <= 0 || (fd.revents & POLLIN) == 0)
        return false;
    char bytes[4096];
    ssize_t n = read(fd_, bytes, sizeof bytes);
    if (n <= 0)
        return false;
    parser_.Feed(std::string_view(bytes, static_cast<size_t>(n)), events_);
    return true;
}

bool KeyReader::Read(InputEvent& event, int waitMs) {
    for (;;) {
        if (next_ < events_.size()) {
            event = std::move(events_[next_++]);
            if (next_ == events_.size()) {
                events_.clear();
                next_ = 0;
            }
            return true;
        }
        if (parser_.Holding()) {
            // The rest of a sequence follows at once or not at all.
            if (!ReadSome(parser_.InPaste() ? kPasteWaitMs : kSequenceWaitMs))
                parser_.Flush(events_);
            continue;
        }
        if (!ReadSome(waitMs))
            return false;
        waitMs = 0;
    }
}

}  // namespace winlayer::terminal
