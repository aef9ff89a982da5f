// Names and addresses: gethostbyname over the network map and the system's resolver, its
// per-thread answer, the map's routing of a connect to the test server, the map's syntax, and
// the byte-order and address helpers.
#include <winlayer/faults.h>
#include <winlayer/net.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "script_server.h"
#include "winsock/net_map.h"
#include "winsock/startup.h"
#include "winsock_test_support.h"

namespace {

// Reads the first address of a lookup and returns it in host byte order, so tests can compare it
// with constants such as 0x7f000001 for 127.0.0.1. The list holds char pointers to raw
// network-order bytes, hence the memcpy instead of a cast. The host must be non-null and hold at
// least one address, so callers check the pointer first.
uint32_t FirstAddress(const hostent* host) {
    uint32_t address = 0;
    std::memcpy(&address, host->h_addr_list[0], sizeof address);
    return ntohl(address);
}

// Counts by walking to the NULL pointer that ends h_addr_list; the hostent carries no count of its
// own.
int AddressCount(const hostent* host) {
    int count = 0;
    while (host->h_addr_list[count] != NULL) {
        ++count;
    }
    return count;
}

using WinsockHostNames = WinsockTest;

TEST_F(WinsockHostNames, ResolvesLocalNamesAndDottedAddresses) {
    struct Case {
        const char* name;
        uint32_t address;
    } cases[] = {{"localhost", 0x7f000001}, {"10.1.2.3", 0x0a010203}, {"127.0.0.9", 0x7f000009}};
    for (const Case& c : cases) {
        // The answer lives in storage owned by the library, so nothing here frees it, and a later
        // lookup on the same thread may overwrite it.
        hostent* host = gethostbyname(c.name);
        ASSERT_NE(host, (hostent*)NULL) << c.name << ": " << WSAGetLastError();
        EXPECT_EQ(host->h_addrtype, AF_INET);
        EXPECT_EQ(host->h_length, 4);
        EXPECT_EQ(FirstAddress(host), c.address) << c.name;
        // At least one, not exactly one: the resolver may list more than one address for a name.
        EXPECT_GE(AddressCount(host), 1);
        EXPECT_EQ(host->h_aliases[0], (char*)NULL);
    }
}

TEST_F(WinsockHostNames, TheNetMapAnswersFirstWhateverTheCase) {
    ASSERT_TRUE(winlayer::SetNetMap("whois.example.test:43=127.0.0.5:4343"));
    hostent* host = gethostbyname("WHOIS.Example.TEST");
    ASSERT_NE(host, (hostent*)NULL);
    EXPECT_EQ(FirstAddress(host), 0x7f000005u);
    EXPECT_EQ(AddressCount(host), 1);
    EXPECT_STREQ(host->h_name, "WHOIS.Example.TEST");
}

// A map that is set is the whole world: no other name resolves (no resolver is asked), and a
// connect to anything but a mapped address and port is refused without a packet sent.
TEST_F(WinsockHostNames, ASetMapIsTheWholeWorld) {
    ScriptServer server({Send("routed\r\n"), Close()});
    ASSERT_TRUE(
        winlayer::SetNetMap("whois.example.test:43=127.0.0.1:" + std::to_string(server.port())));
    for (const char* name : {"localhost", "127.0.0.1", "other.example.test", ""}) {
        // Cleared on each pass, so the code checked below must come from this lookup and not from
        // the one before.
        WSASetLastError(0);
        EXPECT_EQ(gethostbyname(name), (hostent*)NULL) << '"' << name << '"';
        EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND) << '"' << name << '"';
    }
    struct Case {
        const char* what;
        uint32_t address;
        int port;
    } refused[] = {
        {"the mapped address on the server's own port", 0x7f000001, server.port()},
        {"the mapped address on another port", 0x7f000001, 80},
        {"an address the map does not hold", 0x0a000001, 43},
    };
    for (const Case& c : refused) {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(c.address);
        address.sin_port = htons(static_cast<u_short>(c.port));
        SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address), SOCKET_ERROR)
            << c.what;
        EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED) << c.what;
        closesocket(s);

        // Without blocking, the refusal comes as the connect's notification, once.
        NotificationWindow window;
        // A fresh socket is needed because the first was closed after its blocking attempt.
        // WSAAsyncSelect switches this one to non-blocking mode, so connect reports WSAEWOULDBLOCK
        // first and the real outcome arrives as a window message.
        s = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(WSAAsyncSelect(s, window.hwnd(), NotificationWindow::kMessage,
                                 FD_READ | FD_CONNECT | FD_CLOSE),
                  0);
        EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK) << c.what;
        // Pumping for a fixed time, not just until the first message, lets a repeated notification
        // show up. The exact string below then fails on a duplicate or on an added FD_CLOSE; 10061
        // is WSAECONNREFUSED.
        window.PumpFor(150);
        EXPECT_EQ(Describe(window.For(s)), "FD_CONNECT/10061") << c.what;
        closesocket(s);
    }
    // Has to come before the mapped connect below, which does reach the server and would satisfy
    // this wait.
    EXPECT_FALSE(server.WaitForConnections(1, 100)) << "a refused connect reached the server";

    // The mapped name and port still reach the server.
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    // Port 43 is the mapped port; the layer swaps in the server's own port during connect.
    sockaddr_in mapped = LoopbackAddress(43);
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&mapped), sizeof mapped), 0)
        << WSAGetLastError();
    EXPECT_EQ(send(s, "q\r\n", 3, 0), 3);
    EXPECT_EQ(ReceiveAll(s, 5000), "routed\r\n");
    closesocket(s);

    // Without a map, the machine's names resolve again.
    ASSERT_TRUE(winlayer::SetNetMap(""));
    hostent* host = gethostbyname("localhost");
    ASSERT_NE(host, (hostent*)NULL);
    EXPECT_EQ(FirstAddress(host), 0x7f000001u);
}

TEST_F(WinsockHostNames, InjectedFailureGivesNullWithHostNotFound) {
    // The fault is used up by one call: the first lookup fails, and the last line shows the next
    // one succeeding.
    winlayer::FailNext(winlayer::Fault::GetHostByName);
    EXPECT_EQ(gethostbyname("localhost"), (hostent*)NULL);
    EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
    EXPECT_NE(gethostbyname("localhost"), (hostent*)NULL);
}

TEST_F(WinsockHostNames, EachThreadKeepsItsOwnAnswer) {
    hostent* mine = gethostbyname("10.0.0.1");
    ASSERT_NE(mine, (hostent*)NULL);
    hostent* theirs = nullptr;
    uint32_t theirAddress = 0;
    std::thread([&] {
        theirs = gethostbyname("10.0.0.2");
        // The address is copied out while the thread still runs, since its answer storage may not
        // outlive it. After the join only the pointer's value is compared, never what it points
        // to.
        theirAddress = theirs ? FirstAddress(theirs) : 0;
    }).join();
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(theirAddress, 0x0a000002u);
    EXPECT_EQ(FirstAddress(mine), 0x0a000001u) << "another thread's lookup left mine alone";
}

using WinsockNetMapRouting = WinsockTest;

TEST_F(WinsockNetMapRouting, SendsTheMappedNameAndPortToTheTestServer) {
    ScriptServer server({Send("routed\r\n"), Close()});
    // Both entries use port 43, so the address has to decide which target a connect gets.
    ASSERT_TRUE(winlayer::SetNetMap("whois.example.test:43=127.0.0.1:" +
                                    std::to_string(server.port()) + ",other.test:43=127.0.0.2:9"));
    hostent* host = gethostbyname("whois.example.test");
    ASSERT_NE(host, (hostent*)NULL);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    // The bytes are already in network order and go in unchanged; only the port needs htons.
    std::memcpy(&address.sin_addr, host->h_addr_list[0], host->h_length);
    address.sin_port = htons(43);

    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << WSAGetLastError();
    EXPECT_EQ(send(s, "q\r\n", 3, 0), 3);
    EXPECT_EQ(ReceiveAll(s, 5000), "routed\r\n");
    // Waits until the query has been recorded, since the first element is read right after.
    ASSERT_TRUE(server.WaitForQueries(1, 5000));
    EXPECT_EQ(server.Queries()[0], "q\r\n");
}

TEST_F(WinsockNetMapRouting, OnlyTheMappedPortIsRouted) {
    ScriptServer server({Close()});
    ASSERT_TRUE(winlayer::SetNetMap("name.test:43=127.0.0.1:" + std::to_string(server.port())));
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    // The address is the one the map yields for name.test but the port is not 43, so a match on
    // the address alone must not route it.
    sockaddr_in address = LoopbackAddress(ClosedLoopbackPort());
    EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
}

// Runs without the fixture, so it resets the layer and calls WSAStartup itself. Every accepted map
// replaces the one before; the rejected ones must leave the map set in between untouched.
TEST(WinsockNetMapSyntax, AcceptsWellFormedMapsAndKeepsTheOldMapOnAMalformedOne) {
    winlayer::ResetWinsockForTest();
    const char* good[] = {
        "",
        "a:43=127.0.0.1:4343",
        " a:43=127.0.0.1:4343 , b.example:80=10.0.0.1:8080 ",
        "host-name.example:65535=255.255.255.254:1",
        "a:43=localhost:4343",
    };
    for (const char* mapText : good) {
        EXPECT_TRUE(winlayer::SetNetMap(mapText)) << '"' << mapText << '"';
    }
    ASSERT_TRUE(winlayer::SetNetMap("localhost:43=127.0.0.7:4343"));
    // Each bad map with the entry its message must name.
    struct Bad {
        const char* map;
        // The entry's position, counted from 1, then its text in quotes with outer blanks removed:
        // in the map ending in ", garbage" the second entry is reported as 2 "garbage".
        const char* named;
    } bad[] = {
        {"kept.test", "1 \"kept.test\""},
        {"kept.test:43", "1 \"kept.test:43\""},
        {"kept.test:43=127.0.0.1", "1 \"kept.test:43=127.0.0.1\""},
        {":43=127.0.0.1:4343", "1 \":43=127.0.0.1:4343\""},
        {"a:0=127.0.0.1:4343", "1 \"a:0=127.0.0.1:4343\""},
        {"a:43=127.0.0.1:65536", "1 \"a:43=127.0.0.1:65536\""},
        {"a:43=127.0.0.256:4343", "1 \"a:43=127.0.0.256:4343\""},
        {"a:43=127.0.1:4343", "1 \"a:43=127.0.1:4343\""},
        {"a:43=no_such!name:4343", "1 \"a:43=no_such!name:4343\""},
        {"a:4x=127.0.0.1:4343", "1 \"a:4x=127.0.0.1:4343\""},
        {"a:43=127.0.0.1:4343,", "2 \"\""},
        {"a:43=127.0.0.1:4343,,b:43=127.0.0.1:1", "2 \"\""},
        {"a:43=127.0.0.1:4343, garbage", "2 \"garbage\""},
        {"a b:43=127.0.0.1:4343", "1 \"a b:43=127.0.0.1:4343\""},
    };
    for (const Bad& b : bad) {
        EXPECT_FALSE(winlayer::SetNetMap(b.map)) << '"' << b.map << '"';
        std::string error;
        // SetNetMap only says yes or no, so the same text is parsed again directly to get at the
        // message.
        EXPECT_FALSE(winlayer::NetMap::Parse(b.map, &error).has_value()) << b.map;
        EXPECT_NE(error.find(std::string("bad entry ") + b.named), std::string::npos)
            << b.map << " -> " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
    }
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    hostent* host = gethostbyname("localhost");
    ASSERT_NE(host, (hostent*)NULL) << "the last good map is still in force";
    EXPECT_EQ(FirstAddress(host), 0x7f000007u);
    winlayer::ResetWinsockForTest();
}

TEST(WinsockNetMapSyntax, AHostNameTargetIsResolvedOnceWhenTheMapIsRead) {
    winlayer::ResetWinsockForTest();
    ASSERT_TRUE(winlayer::SetNetMap("whois.example.test:43=localhost:4343"));
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    hostent* host = gethostbyname("whois.example.test");
    ASSERT_NE(host, (hostent*)NULL);
    EXPECT_EQ(FirstAddress(host), 0x7f000001u);
    winlayer::ResetWinsockForTest();
}

// A variable holding nothing but whitespace counts as empty and is an error, unlike an unset
// variable, which loads successfully. The message must name both the variable and the reason.
TEST(WinsockNetMapEnvironment, ASetButUnreadableMapIsRefusedWithItsReason) {
    winlayer::ResetWinsockForTest();
    struct Case {
        const char* value;
        const char* reason;
    } cases[] = {
        {"", "set but empty"},     {"  ", "set but empty"},           {"\n", "set but empty"},
        {"\r", "set but empty"},   {"\v", "set but empty"},           {"\f", "set but empty"},
        {"\t\n", "set but empty"}, {" \t\r\n\v\f ", "set but empty"}, {"garbage", "\"garbage\""}};
    for (const Case& c : cases) {
        setenv("WINLAYER_NET_MAP", c.value, 1);
        std::string error;
        EXPECT_FALSE(winlayer::LoadNetMapFromEnvironment(&error)) << '"' << c.value << '"';
        EXPECT_NE(error.find("WINLAYER_NET_MAP"), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    setenv("WINLAYER_NET_MAP", "localhost:43=127.0.0.4:4343", 1);
    std::string error;
    EXPECT_TRUE(winlayer::LoadNetMapFromEnvironment(&error)) << error;
    unsetenv("WINLAYER_NET_MAP");
    EXPECT_TRUE(winlayer::LoadNetMapFromEnvironment(&error)) << "no map is no error";
    winlayer::ResetWinsockForTest();
}

TEST(WinsockNetMapEnvironment, IsReadAtTheFirstStartOnly) {
    winlayer::ResetWinsockForTest();
    setenv("WINLAYER_NET_MAP", "localhost:43=127.0.0.3:4343", 1);
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    // Changed between two starts without a reset: the second WSAStartup must not pick up
    // 127.0.0.4.
    setenv("WINLAYER_NET_MAP", "localhost:43=127.0.0.4:4343", 1);
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    // Removed before the lookup, so the answer can only come from the map loaded at the start.
    unsetenv("WINLAYER_NET_MAP");
    hostent* host = gethostbyname("localhost");
    ASSERT_NE(host, (hostent*)NULL);
    EXPECT_EQ(FirstAddress(host), 0x7f000003u);
    winlayer::ResetWinsockForTest();

    // A reset forgets the map, so the next first start reads the environment again.
    setenv("WINLAYER_NET_MAP", "localhost:43=127.0.0.4:4343", 1);
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    unsetenv("WINLAYER_NET_MAP");
    host = gethostbyname("localhost");
    ASSERT_NE(host, (hostent*)NULL);
    EXPECT_EQ(FirstAddress(host), 0x7f000004u);
    winlayer::ResetWinsockForTest();
}

// Looks at the first byte in memory, which must be the most significant one in network order
// whatever the machine's own byte order.
TEST(WinsockByteOrder, HelpersSwapToNetworkOrderAndInetAddrReadsDottedText) {
    u_short port = htons(0x1234);
    EXPECT_EQ(reinterpret_cast<u_char*>(&port)[0], 0x12);
    EXPECT_EQ(ntohs(port), 0x1234);
    uint32_t word = htonl(0x01020304);
    EXPECT_EQ(reinterpret_cast<u_char*>(&word)[0], 0x01);
    EXPECT_EQ(ntohl(word), 0x01020304u);

    struct Case {
        const char* text;
        uint32_t hostOrder;
    } cases[] = {{"127.0.0.1", 0x7f000001},  {"10.1.2.3", 0x0a010203},        {"0.0.0.0", 0},
                 {"1.2.3.256", INADDR_NONE}, {"not an address", INADDR_NONE}, {"", INADDR_NONE}};
    for (const Case& c : cases) {
        // INADDR_NONE is inet_addr's failure value, not an address, so it is expected as it
        // stands; real addresses are converted, as inet_addr returns network order.
        uint32_t expected = c.hostOrder == INADDR_NONE ? INADDR_NONE : htonl(c.hostOrder);
        EXPECT_EQ(inet_addr(c.text), expected) << '"' << c.text << '"';
    }
    EXPECT_EQ(inet_addr(NULL), INADDR_NONE);
}

}  // namespace
