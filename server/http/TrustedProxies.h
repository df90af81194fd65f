// TrustedProxies: the --trusted-proxy networks, and the client address of a request that came
// through one of them.
//
// A request from a trusted proxy is taken to be from the address the proxy names: the
// right-most X-Forwarded-For entry that is not itself a trusted proxy (entries further left
// were written by the client and prove nothing), or else X-Real-IP. A request from anyone else
// is from its peer address, whatever its headers say.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TrustedProxies {
public:
    // Adds "ADDR" or "ADDR/BITS" (IPv4 or IPv6); false and *error when it is malformed.
    bool Add(std::string_view network, std::string* error);
    bool Empty() const { return m_networks.empty(); }
    // True when the address (as text) lies in one of the networks.
    bool Contains(std::string_view address) const;
    // The client address of a request from `peer` with these header values (empty when absent).
    std::string ClientAddress(const std::string& peer, std::string_view forwardedFor,
                              std::string_view realIp) const;

    // The one spelling of an address that the lockout keys use ("1.2.3.4", "2001:db8::1"; an
    // IPv4-mapped IPv6 address is its IPv4 address), or none when it is not an address.
    static std::optional<std::string> Canonical(std::string_view address);

private:
    struct Network {
        std::array<uint8_t, 16> bytes{};  // IPv4 as IPv4-mapped IPv6
        unsigned bits = 0;                // of the 128
    };
    static std::optional<std::array<uint8_t, 16>> Parse(std::string_view address);

    std::vector<Network> m_networks;
};
