// Giving the terminal back as it was found, whichever way the process ends: the driver's
// destructor does it through ncurses; a signal that ends the process, a crash, or exit()
// without the destructor do it here, with only async-signal-safe calls. Also turns the resize
// signal, which may reach any thread, into a flag and a byte on the driver's wake pipe.
#ifndef WINLAYER_TERMINAL_RESTORE_H
#define WINLAYER_TERMINAL_RESTORE_H

#include <string>

namespace winlayer::terminal {

// Call before ncurses touches the terminal on `ttyFd`: remembers its modes and catches the
// signals whose default action ends the process, the stop signals (the terminal is given back
// before the stop; SIGCONT asks the driver to set it up again) and the resize signal; resize
// and continue write a byte to `wakeFd`. A signal the process ignores stays ignored, and one
// that someone else handles keeps its handler (the crash signals pass on to it).
void CatchSignals(int ttyFd, int wakeFd);

// Call once ncurses has set the terminal up: from now on an abnormal end restores it. Reads
// the sequences that undo the screen set-up from the terminal description; `modesOff` undoes
// the driver's own modes (mouse, paste).
void ArmRestore(const std::string& modesOff);

// The terminal was given back through ncurses: nothing left to undo; the signals go back to
// what they were before CatchSignals.
void ReleaseSignals();

// True once after the process was continued (after a stop): the driver sets its modes again.
bool TakeResume();

// True once after each resize signal.
bool TakeResize();

}  // namespace winlayer::terminal

#endif  // WINLAYER_TERMINAL_RESTORE_H
