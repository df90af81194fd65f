// ListenAddress: the --listen value ("127.0.0.1:8080", "0.0.0.0:80", "[::1]:8080").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct ListenAddress {
    std::string host;   // a numeric IPv4 or IPv6 address
    uint16_t port = 0;  // 0 lets the system choose (tests)

    // Parses "HOST:PORT" with a numeric host; IPv6 hosts in brackets. None for anything else.
    static std::optional<ListenAddress> Parse(const std::string& text);
    // Opens a listening TCP socket (SO_REUSEADDR, non-blocking); -1 and *error on failure.
    int OpenSocket(std::string* error) const;
};
