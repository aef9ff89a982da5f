// The network map: a small hosts file for the layer, so that a server name built into a program
// can be sent to a local server on another port (demos and black-box tests). A map that is set
// is the whole world: no other name resolves and no connect goes anywhere it does not name.
#ifndef WINLAYER_WINSOCK_NET_MAP_H
#define WINLAYER_WINSOCK_NET_MAP_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace winlayer {

class NetMap {
public:
    // Parses "NAME:PORT=ADDRESS:PORT" entries separated by commas (blanks around an entry are
    // allowed). A blank text (see IsBlank) is no map at all. ADDRESS is a dotted IPv4 address or
    // a host name, which is resolved here, once; ports are 1..65535. Nothing on a malformed
    // text, and then `error` (when given) names the first bad entry and what is wrong with it.
    static std::optional<NetMap> Parse(const std::string& mapText, std::string* error = nullptr);

    // True when `mapText` holds nothing but blank characters of any kind (space, tab, line
    // feed, carriage return, vertical tab, form feed), or nothing.
    static bool IsBlank(const std::string& mapText);

    // A map that holds nothing and is set: no name resolves and no connect goes anywhere (what
    // is left of a map that was set but could not be read).
    static NetMap Closed() {
        NetMap map;
        map.set_ = true;
        return map;
    }

    // Whether a map was read: then it is all there is.
    bool set() const { return set_; }

    // The address (host byte order) mapped to `name`, compared without regard to case.
    std::optional<uint32_t> AddressOf(const std::string& name) const;

    // The port (host byte order) that a connect to `address`:`port` really goes to: the same
    // port without a map; with one, the port of the entry for that address and port, or nothing
    // when no entry names them (the connect is refused).
    std::optional<uint16_t> RoutedPort(uint32_t address, uint16_t port) const;

private:
    struct Entry {
        std::string name;
        uint16_t namePort;
        uint32_t address;
        uint16_t port;
    };
    std::vector<Entry> entries_;
    bool set_ = false;
};

// Strict dotted IPv4 ("a.b.c.d", four decimal parts of 0..255), in host byte order.
std::optional<uint32_t> ParseDottedQuad(const std::string& text);

}  // namespace winlayer

#endif  // WINLAYER_WINSOCK_NET_MAP_H
