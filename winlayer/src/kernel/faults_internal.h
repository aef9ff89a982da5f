// The layer's side of fault injection: each call that can be made to fail asks here first.
#ifndef WINLAYER_FAULTS_INTERNAL_H
#define WINLAYER_FAULTS_INTERNAL_H

#include <winlayer/faults.h>

namespace winlayer {

// Counts the call; true when a test has asked for this call to fail.
bool ConsumeFault(Fault fault);

// Back to a fresh process: no fault pending, no call counted, the clock at its real rate.
void ResetFaultsForTest();

}  // namespace winlayer

#endif  // WINLAYER_FAULTS_INTERNAL_H
