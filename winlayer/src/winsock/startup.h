// WinSock's start-up and clean-up (startup.cpp), as the rest of the layer resets them.
#ifndef WINLAYER_WINSOCK_STARTUP_H
#define WINLAYER_WINSOCK_STARTUP_H

namespace winlayer {

// Back to a fresh process's state between tests: closes every socket, stops the notification
// thread, forgets the network map and the WSAStartup count.
void ResetWinsockForTest();

}  // namespace winlayer

#endif  // WINLAYER_WINSOCK_STARTUP_H
