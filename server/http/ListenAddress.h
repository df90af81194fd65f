// ListenAddress: the --listen value: "127.0.0.1:8080", "[::1]:8080", "localhost:8080" (the IPv4
// loopback; no other name is looked up) or ":8080" (every IPv4 address, 0.0.0.0).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct ListenAddress {
    std::string host;   // a numeric IPv4 or IPv6 address
    uint16_t port = 0;  // 0 lets the system choose (tests)

    // Parses "HOST:PORT" with a numeric host (IPv6 in brackets), "localhost" or none. None and,
    // when given, *error (what is wrong, for a person) for anything else.
    static std::optional<ListenAddress> Parse(const std::string& text, std::string* error = nullptr);
    // Opens a listening TCP socket (SO_REUSEADDR, non-blocking); -1 and *error on failure.
    int OpenSocket(std::string* error) const;
};
