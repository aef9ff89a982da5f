// The terminal driver's keyboard and mouse: reads the terminal's bytes from standard input and
// hands them to the input parser, with the key sequences of the terminal description. Used on
// the driver's thread only, like every ncurses call.
#ifndef WINLAYER_TERMINAL_KEYS_H
#define WINLAYER_TERMINAL_KEYS_H

#include <deque>
#include <vector>

#include "driver.h"
#include "terminal_input.h"

namespace winlayer::terminal {

class KeyReader {
public:
    // Call once the terminal is set up: learns the terminal description's key sequences.
    // `utf8`: the terminal's characters are UTF-8 (else they are the locale's single bytes).
    void Init(int fd, bool utf8);

    // Takes what was already read or what arrives within `waitMs`; true with `event` filled
    // when that made an event. Returns false at once when nothing is there.
    bool Read(InputEvent& event, int waitMs);

private:
    // Reads what the terminal has sent within `waitMs` and feeds it to the parser; false when
    // nothing came (or the terminal is gone).
    bool ReadSome(int waitMs);

    int fd_ = 0;
    InputParser parser_;
    std::vector<InputEvent> events_;  // parsed, not yet taken
    size_t next_ = 0;                 // the first of events_ not yet taken
};

}  // namespace winlayer::terminal

#endif  // WINLAYER_TERMINAL_KEYS_H
