// The terminal's input parser fed byte streams as a terminal sends them: whole, split at every
// point, byte by byte, and joined one after another. However the bytes arrive, the events are
// the same.
#include "drivers/terminal_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using winlayer::InputEvent;
using winlayer::terminal::InputParser;
using winlayer::terminal::KeySequence;

std::string Hex(const std::string& bytes) {
    std::string out;
    char two[3];
    for (unsigned char b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

std::string Describe(const std::vector<InputEvent>& events) {
    std::string out;
    char line[160];
    for (const InputEvent& e : events) {
        switch (e.kind) {
            case InputEvent::Key:
                std::snprintf(line, sizeof line, "key %d/%u/%s ", e.vk, e.mods,
                              Hex(e.text).c_str());
                break;
            case InputEvent::MouseDown:
            case InputEvent::MouseUp:
                std::snprintf(line, sizeof line, "%s%d@%d,%d/%u ",
                              e.kind == InputEvent::MouseDown ? "down" : "up", e.button, e.x, e.y,
                              e.mods);
                break;
            case InputEvent::MouseMove:
                std::snprintf(line, sizeof line, "move@%d,%d ", e.x, e.y);
                break;
            case InputEvent::Wheel:
                std::snprintf(line, sizeof line, "wheel%d@%d,%d ", e.delta, e.x, e.y);
                break;
            case InputEvent::Paste:
                std::snprintf(line, sizeof line, "paste/%s ", Hex(e.text).c_str());
                break;
            default:
                std::snprintf(line, sizeof line, "other ");
                break;
        }
        out += line;
    }
    return out;
}

// The keys an rxvt-like terminal description names, beside the forms always understood.
std::vector<KeySequence> DescriptionKeys() {
    return {{"\x1b[7~", 0x24, 0}, {"\x1b[a", 0x26, 1}, {"\x1bOa", 0x26, 2}};
}

std::string Parse(const std::vector<std::string>& pieces, bool utf8 = true) {
    InputParser parser;
    parser.Configure(utf8, DescriptionKeys());
    std::vector<InputEvent> events;
    for (const std::string& piece : pieces)
        parser.Feed(piece, events);
    parser.Flush(events);
    return Describe(events);
}

struct Case {
    const char* bytes;
    const char* events;
};

// Each stream ends with its last sequence complete, so that nothing waits for a flush.
const Case kCases[] = {
    {"a", "key 65/0/61 "},
    {"Z", "key 90/1/5a "},
    {"\r", "key 13/0/0d "},
    {"\x7f", "key 8/0/08 "},
    {"\x13\x11", "key 83/2/13 key 81/2/11 "},  // Ctrl+S, Ctrl+Q are keys
    {"\xc3\xa9", "key 0/0/c3a9 "},
    {"\xe2\x82\xac\xf0\x9f\x98\x80", "key 0/0/e282ac key 0/0/f09f9880 "},
    {"\xff"
     "a",
     "key 65/0/61 "},  // a stray byte is dropped
    {"\xe2\x82"
     "a",
     "key 65/0/61 "},  // so is a broken character
    {"\xc2\x9b"
     "b",
     "key 66/0/62 "},                   // a C1 control is no key
    {"\x1bx", "key 88/4/78 "},          // Alt+x
    {"\x1b\xc3\xa9", "key 0/4/c3a9 "},  // Alt+é
    {"\x1b[A\x1bOB", "key 38/0/ key 40/0/ "},
    {"\x1b[1;5C", "key 39/2/ "},
    {"\x1b[3~\x1b[21~", "key 46/0/ key 121/0/ "},
    {"\x1b[15;3~", "key 116/4/ "},
    {"\x1b[Z", "key 9/1/ "},
    // The keys that page a dialog's list, in xterm's forms and rxvt's: Ctrl+Home, Ctrl+End,
    // Ctrl+PageDown, PageUp, Ctrl+Up, Ctrl+Down, Alt+Left and Alt+Right.
    {"\x1b[1;5H\x1b[1;5F\x1b[6;5~\x1b[5~", "key 36/2/ key 35/2/ key 34/2/ key 33/0/ "},
    {"\x1b[7^\x1b[8^\x1b[6^", "key 36/2/ key 35/2/ key 34/2/ "},
    {"\x1b[1;5A\x1b[1;5B\x1bOb\x1bOd", "key 38/2/ key 40/2/ key 40/2/ key 37/2/ "},
    {"\x1b[1;3D\x1b[1;3C\x1b\x1b[D", "key 37/4/ key 39/4/ key 37/4/ "},
    {"\x1b\x1bOS", "key 115/4/ "},  // Alt sent as an Escape before F4
    {"\x1b[[A", "key 112/0/ "},     // the Linux console's F1
    {"\x1b[7~\x1b[a\x1bOa", "key 36/0/ key 38/1/ key 38/2/ "},
    {"\x1b[99z"
     "c",
     "key 67/0/63 "},  // an unknown sequence is dropped, not typed
    {"\x1b[?1;2c"
     "d",
     "key 68/0/64 "},  // so is a terminal's answer
    {"\x1b[<0;11;6M\x1b[<0;11;6m", "down0@10,5/0 up0@10,5/0 "},
    {"\x1b[<2;3;4M\x1b[<2;3;4m", "down1@2,3/0 up1@2,3/0 "},
    {"\x1b[<32;12;6M\x1b[<32;13;6M", "move@11,5 move@12,5 "},
    {"\x1b[<4;1;1M", "down0@0,0/1 "},
    {"\x1b[<64;5;5M\x1b[<65;5;5M", "wheel120@4,4 wheel-120@4,4 "},
    {"\x1b[<1;5;5M", ""},                              // the middle button means nothing
    {"\x1b[M !!\x1b[M#!!", "down0@0,0/0 up0@0,0/0 "},  // X10 reports
    {"x\x1b[<0;2;2Mx", "key 88/0/78 down0@1,1/0 key 88/0/78 "},
    {"\x1b[200~a\rb\x1b[B\x01\xc3\xa9\x1b[201~", "paste/610d625b42c3a9 "},
    {"\x1b[200~\x1b[20\x1b[201~", "paste/5b3230 "},  // a piece of the marker is text
};

TEST(TerminalInputTest, EverySplitOfAStreamGivesTheSameEvents) {
    for (const Case& c : kCases) {
        std::string bytes = c.bytes;
        SCOPED_TRACE(Hex(bytes));
        EXPECT_EQ(Parse({bytes}), c.events);
        for (size_t split = 1; split < bytes.size(); ++split) {
            EXPECT_EQ(Parse({bytes.substr(0, split), bytes.substr(split)}), c.events)
                << "split at " << split;
        }
        std::vector<std::string> single;
        for (char b : bytes)
            single.push_back(std::string(1, b));
        EXPECT_EQ(Parse(single), c.events) << "byte by byte";
    }
}

TEST(TerminalInputTest, StreamsJoinedInOneReadGiveAllTheirEvents) {
    std::string all;
    std::string expected;
    for (const Case& c : kCases) {
        all += c.bytes;
        expected += c.events;
    }
    EXPECT_EQ(Parse({all}), expected);
    // And in reads of an awkward size.
    std::vector<std::string> pieces;
    for (size_t at = 0; at < all.size(); at += 7)
        pieces.push_back(all.substr(at, 7));
    EXPECT_EQ(Parse(pieces), expected);
}

TEST(TerminalInputTest, WhatNeverEndsIsSettledByTheFlush) {
    const Case cases[] = {
        {"\x1b", "key 27/0/1b "},
        {"\x1b\x1b", "key 27/4/1b "},
        {"\x1b[", "key 0/4/5b "},  // Alt+[
        {"a\x1b[1;5", "key 65/0/61 "},
        {"\xe2\x82", ""},
        {"\x1b[<0;11", ""},
        {"\x1b[200~abc\x1b[20", "paste/616263 "},  // the paste ends with what it has
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        EXPECT_EQ(Parse({c.bytes}), c.events);
    }
}

TEST(TerminalInputTest, WithoutUtf8TheLocaleBytesBecomeUtf8) {
    // The tests run in the C locale, whose bytes above 0x7F are taken as Latin-1.
    EXPECT_EQ(Parse({"\xe9"}, false), "key 0/0/c3a9 ");
    EXPECT_EQ(Parse({"\x1b[200~\xe9\x1b[201~"}, false), "paste/c3a9 ");
}

}  // namespace
