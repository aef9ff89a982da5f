// Parsing and lookups of the network map.
#include "winsock/net_map.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <charconv>
#include <string_view>

namespace winlayer {

namespace {

// Turns a comma-separated text of NAME:PORT=ADDRESS:PORT entries into a map, then answers lookups
// from it. NetMap::Parse cuts out one entry at a time, checks its parts with the helpers here and
// resolves a target given as a host name; one bad entry rejects the whole text. The lookups scan
// the entries in text order and the first match wins. AddressOf takes a name to its address, and
// RoutedPort takes such an address and a port to the port to use instead. Addresses are in host
// byte order throughout.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// A decimal number of at most `max`, digits only.
std::optional<unsigned> ParseNumber(std::string_view text, unsigned max) {
    // Five digits hold the largest port, 65535, and at most 99999 reaches the conversion, which
    // cannot overflow an unsigned.
    if (text.empty() || text.size() > 5) {
        return std::nullopt;
    }
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character it cannot use: "80x" yields 80 with `end` at
    // the 'x', so only the comparison with the text's end rejects it.
    if (error != std::errc() || end != text.data() + text.size() || value > max) {
        return std::nullopt;
    }
    return value;
}

std::optional<uint16_t> ParsePort(std::string_view text) {
    auto value = ParseNumber(text, 65535);
    // Port 0 is refused here; the cast below loses nothing, since ParseNumber has already capped
    // the value at 65535.
    if (!value || *value == 0) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(*value);
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for a negative char, hence the casts to unsigned char.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Letters, digits, '-' and '.', as a host name has them; at least one letter, so that a
// malformed dotted address ("127.0.1") is not taken for a name.
bool IsHostName(const std::string& text) {
    bool letter = false;
    for (unsigned char c : text) {
        if (std::isalpha(c)) {
            letter = true;
        } else if (!std::isdigit(c) && c != '-' && c != '.') {
            return false;
        }
    }
    // `letter` is tested first: it is true only for a text that is not empty, which front()
    // requires.
    return letter && text.front() != '.' && text.front() != '-';
}

// The first IPv4 address of `name` (host byte order), as the system's resolver gives it.
std::optional<uint32_t> ResolveOnce(const std::string& name) {
    addrinfo hints{};
    // Restricting the answer to IPv4 is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    // The address is copied out before freeaddrinfo releases the list that holds it.
    uint32_t result = ntohl(address->sin_addr.s_addr);
    freeaddrinfo(found);
    return result;
}

}  // namespace

std::optional<uint32_t> ParseDottedQuad(const std::string& text) {
    std::string_view rest = text;
    uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        size_t dot = rest.find('.');
        // The last part takes all that remains, so in "1.2.3.4.5" it is "4.5", which ParseNumber
        // refuses.
        std::string_view piece = part < 3 ? rest.substr(0, dot) : rest;
        if (part < 3 && dot == std::string_view::npos) {
            return std::nullopt;
        }
        if (piece.size() > 3) {
            return std::nullopt;
        }
        auto value = ParseNumber(piece, 255);
        if (!value) {
            return std::nullopt;
        }
        address = (address << 8) | *value;
        if (part < 3) {
            rest.remove_prefix(dot + 1);
        }
    }
    return address;
}

bool NetMap::IsBlank(const std::string& mapText) {
    return Trim(mapText).empty();
}

std::optional<NetMap> NetMap::Parse(const std::string& mapText, std::string* error) {
    NetMap map;
    std::string_view rest = mapText;
    // A blank text is no error: the map is returned before `set_` is turned on, and RoutedPort
    // then leaves ports unchanged.
    if (IsBlank(mapText)) {
        return map;
    }
    map.set_ = true;
    int number = 0;
    // `number` is captured by reference, so the message names the entry being read, counted from
    // 1. `error` may be null.
    auto fail = [error, &number](std::string_view entry, const char* why) -> std::optional<NetMap> {
        if (error != nullptr) {
            *error =
                "bad entry " + std::to_string(number) + " \"" + std::string(entry) + "\": " + why;
        }
        return std::nullopt;
    };
    for (;;) {
        ++number;
        size_t comma = rest.find(',');
        std::string_view entryText = Trim(rest.substr(0, comma));
        // A trailing comma also ends here, because the loop goes round once more with nothing
        // left.
        if (entryText.empty()) {
            return fail(entryText, "it is empty (a comma too many?)");
        }

        size_t equals = entryText.find('=');
        if (equals == std::string_view::npos) {
            return fail(entryText, "expected NAME:PORT=ADDRESS:PORT");
        }
        std::string_view from = entryText.substr(0, equals);
        std::string_view to = entryText.substr(equals + 1);
        // Splitting at the last colon leaves any extra one in the name or the target, where the
        // checks below refuse it.
        size_t fromColon = from.rfind(':');
        size_t toColon = to.rfind(':');
        if (fromColon == std::string_view::npos || toColon == std::string_view::npos) {
            return fail(entryText, "expected NAME:PORT=ADDRESS:PORT");
        }
        std::string_view name = from.substr(0, fromColon);
        if (name.empty() || name.find_first_of(" \t:=") != std::string_view::npos) {
            return fail(entryText, "the name is empty or holds a blank, ':' or '='");
        }
        auto namePort = ParsePort(from.substr(fromColon + 1));
        auto port = ParsePort(to.substr(toColon + 1));
        if (!namePort || !port) {
            return fail(entryText, "a port must be a number from 1 to 65535");
        }
        std::string target(to.substr(0, toColon));
        auto address = ParseDottedQuad(target);
        if (!address) {
            if (!IsHostName(target)) {
                return fail(entryText,
                            "the address is neither a dotted IPv4 address nor a host name");
            }
            // The name is resolved during parsing and only the address is kept, so a later change
            // of the name's address is not seen.
            address = ResolveOnce(target);
            if (!address) {
                return fail(entryText, "the address's name does not resolve to an IPv4 address");
            }
        }
        map.entries_.push_back(Entry{std::string(name), *namePort, *address, *port});

        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    return map;
}

std::optional<uint32_t> NetMap::AddressOf(const std::string& name) const {
    for (const Entry& entry : entries_) {
        // The entry's port plays no part: a name listed for several ports gets the address of its
        // first entry.
        if (SameName(entry.name, name)) {
            return entry.address;
        }
    }
    return std::nullopt;
}

std::optional<uint16_t> NetMap::RoutedPort(uint32_t address, uint16_t port) const {
    if (!set_) {
        return port;
    }
    for (const Entry& entry : entries_) {
        if (entry.address == address && entry.namePort == port) {
            return entry.port;
        }
    }
    return std::nullopt;
}

}  // namespace winlayer
