// The compositor (compositor.cpp): the screen built from what the windows have published.
#ifndef WINLAYER_USER_COMPOSITOR_H
#define WINLAYER_USER_COMPOSITOR_H

#include "driver.h"

namespace winlayer {

// Composes the whole screen from the published window surfaces. Lock held.
void ComposeLocked(ScreenBuffer& screen);

}  // namespace winlayer

#endif  // WINLAYER_USER_COMPOSITOR_H
