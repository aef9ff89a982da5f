// The layer's clock (clock.cpp), for the parts of the layer that stamp or time what they do.
#ifndef WINLAYER_KERNEL_CLOCK_H
#define WINLAYER_KERNEL_CLOCK_H

#include <cstdint>

namespace winlayer {

// Milliseconds of the layer's clock (GetTickCount), scaled by SetClockRate.
uint32_t TickNow();

}  // namespace winlayer

#endif  // WINLAYER_KERNEL_CLOCK_H
