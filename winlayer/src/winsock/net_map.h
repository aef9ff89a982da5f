// The network map: a small hosts file for the layer, so that a server name built into a program
// can be sent to a local server on another port (demos and black-box tests).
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
    // allowed, an empty text is an empty map). ADDRESS is a dotted IPv4 address or a host name,
    // which is resolved here, once; ports are 1..65535. Nothing on a malformed text, and then
    // `error` (when given) names the first bad entry and what is wrong with it.
    static std::optional<NetMap> Parse(const std::string& mapText, std::string* error = nullptr);

    // The address (host byte order) mapped to `name`, compared without regard to case.
    std::optional<uint32_t> AddressOf(const std::string& name) const;

    // The port (host byte order) that a connect to `address`:`port` really goes to.
    uint16_t RoutedPort(uint32_t address, uint16_t port) const;

    bool empty() const { return entries_.empty(); }

private:
    struct Entry {
        std::string name;
        uint16_t namePort;
        uint32_t address;
        uint16_t port;
    };
    std::vector<Entry> entries_;
};

// Strict dotted IPv4 ("a.b.c.d", four decimal parts of 0..255), in host byte order.
std::optional<uint32_t> ParseDottedQuad(const std::string& text);

}  // namespace winlayer

#endif  // WINLAYER_WINSOCK_NET_MAP_H
