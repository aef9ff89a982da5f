// Resets of the layer's subsystems between tests, so that each test starts from a fresh
// process's state.
#ifndef WINLAYER_USER_RESET_H
#define WINLAYER_USER_RESET_H

namespace winlayer {

// Closes every socket, stops the notification thread, forgets the network map and the
// WSAStartup count.
void ResetWinsockForTest();

}  // namespace winlayer

#endif  // WINLAYER_USER_RESET_H
