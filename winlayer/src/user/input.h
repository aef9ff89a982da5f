// The layer's driver thread: it owns the driver, routes the driver's input to the windows and
// presents a newly composed screen when something changed, at most about 60 times a second.
#ifndef WINLAYER_USER_INPUT_H
#define WINLAYER_USER_INPUT_H

#include <cstdint>
#include <memory>

#include "driver.h"

namespace winlayer {

// Replaces the driver (stopping the thread of the old one) and starts the driver thread. The
// screen takes the driver's size.
void InstallDriver(std::unique_ptr<Driver> driver);
// Installs the headless driver (80 by 25) unless a driver is installed. Only the headless test
// interface calls it: its calls ask for that driver. Nothing else falls back to it.
void EnsureDriver();
// Stops the driver thread and destroys the driver (restoring a terminal). Safe to call twice.
void StopDriver();

// Something the user sees changed: the driver thread composes a new screen.
void MarkScreenDirty();

// Routes one input event to the window it is meant for, as posted messages; called by the
// driver thread for what its driver reads, and by the headless interface for injected input
// (lock not held).
void RouteInput(const InputEvent& event);

}  // namespace winlayer

#endif  // WINLAYER_USER_INPUT_H
