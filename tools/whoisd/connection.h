// One client connection of whoisd: read the query line, send the answer, close.
#ifndef WHOISD_CONNECTION_H
#define WHOISD_CONNECTION_H

#include "options.h"

namespace whoisd {

// Serves the accepted socket `clientFd` and closes it. Every wait is bounded by the options'
// time-outs and ends early once `stopFd` (the read end of the shutdown pipe) becomes readable.
void ServeConnection(int clientFd, const Options& options, int stopFd);

}  // namespace whoisd

#endif  // WHOISD_CONNECTION_H
