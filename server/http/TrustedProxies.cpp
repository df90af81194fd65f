// TrustedProxies: networks, matching and the forwarded-address headers.
#include "server/http/TrustedProxies.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace {

// Brings every address into one 16-byte form, with IPv4 written as IPv4-mapped IPv6, so that a
// single bit-prefix comparison serves both families. Add parses a network into m_networks, and
// Contains tests a parsed address against that list. ClientAddress asks Contains first whether the
// peer's headers count at all, then how far left to walk through them. No lock guards the list, so
// Add must not run while another thread is reading it.
constexpr unsigned kIpv4Bits = 32;
constexpr unsigned kIpv6Bits = 128;
// Where an IPv4 address sits in its IPv4-mapped IPv6 form.
constexpr size_t kIpv4Offset = 12;

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool IsIpv4Mapped(const std::array<uint8_t, 16>& bytes) {
    static const uint8_t kPrefix[kIpv4Offset] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(bytes.data(), kPrefix, kIpv4Offset) == 0;
}

}  // namespace

std::optional<std::array<uint8_t, 16>> TrustedProxies::Parse(std::string_view address) {
    // inet_pton needs a terminated string; an address is short.
    if (address.empty() || address.size() >= INET6_ADDRSTRLEN) return std::nullopt;
    char text[INET6_ADDRSTRLEN];
    std::memcpy(text, address.data(), address.size());
    text[address.size()] = '\0';
    std::array<uint8_t, 16> bytes{};
    in_addr v4{};
    if (inet_pton(AF_INET, text, &v4) == 1) {
        bytes[10] = 0xff;
        bytes[11] = 0xff;
        std::memcpy(bytes.data() + kIpv4Offset, &v4, sizeof v4);
        return bytes;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, text, &v6) == 1) {
        std::memcpy(bytes.data(), &v6, sizeof v6);
        return bytes;
    }
    return std::nullopt;
}

std::optional<std::string> TrustedProxies::Canonical(std::string_view address) {
    auto bytes = Parse(Trim(address));
    if (!bytes) return std::nullopt;
    char text[INET6_ADDRSTRLEN];
    if (IsIpv4Mapped(*bytes)) {
        inet_ntop(AF_INET, bytes->data() + kIpv4Offset, text, sizeof text);
    } else {
        inet_ntop(AF_INET6, bytes->data(), text, sizeof text);
    }
    return std::string(text);
}

bool TrustedProxies::Add(std::string_view network, std::string* error) {
    std::string_view address = network;
    std::optional<unsigned> bits;
    size_t slash = network.find('/');
    if (slash != std::string_view::npos) {
        address = network.substr(0, slash);
        std::string_view count = network.substr(slash + 1);
        unsigned parsed = 0;
        auto [end, failure] = std::from_chars(count.data(), count.data() + count.size(), parsed);
        // For an unsigned target from_chars takes no sign or space and reports overflow as a
        // failure; the end check refuses leftovers, as in "8x".
        if (count.empty() || failure != std::errc() || end != count.data() + count.size()) {
            *error = "--trusted-proxy " + std::string(network) + ": the prefix length is not a number";
            return false;
        }
        bits = parsed;
    }
    auto bytes = Parse(address);
    if (!bytes) {
        *error = "--trusted-proxy " + std::string(network) + ": not an IPv4 or IPv6 address";
        return false;
    }
    bool v4 = IsIpv4Mapped(*bytes) && address.find(':') == std::string_view::npos;
    unsigned most = v4 ? kIpv4Bits : kIpv6Bits;
    if (bits && *bits > most) {
        *error =
            "--trusted-proxy " + std::string(network) + ": the prefix length is over " + std::to_string(most);
        return false;
    }
    Network added;
    added.bytes = *bytes;
    added.bits = (v4 ? kIpv6Bits - kIpv4Bits : 0) + bits.value_or(most);
    m_networks.push_back(added);
    return true;
}

bool TrustedProxies::Contains(std::string_view address) const {
    auto bytes = Parse(Trim(address));
    if (!bytes) return false;
    for (const Network& network : m_networks) {
        unsigned whole = network.bits / 8, rest = network.bits % 8;
        if (std::memcmp(bytes->data(), network.bytes.data(), whole) != 0) continue;
        if (rest != 0) {
            uint8_t mask = static_cast<uint8_t>(0xff << (8 - rest));
            if (((*bytes)[whole] & mask) != (network.bytes[whole] & mask)) continue;
        }
        return true;
    }
    return false;
}

std::string TrustedProxies::ClientAddress(const std::string& peer, std::string_view forwardedFor,
                                          std::string_view realIp) const {
    if (m_networks.empty() || !Contains(peer)) return peer;
    if (!Trim(forwardedFor).empty()) {
        // From the right: each trusted hop names the one before it. A malformed entry ends the
        // walk at the last hop that could be trusted to write it.
        std::string client = peer;
        std::string_view rest = forwardedFor;
        while (!rest.empty()) {
            size_t comma = rest.rfind(',');
            std::string_view entry = Trim(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
            auto canonical = Canonical(entry);
            if (!canonical) break;
            client = *canonical;
            if (!Contains(client)) break;
        }
        return client;
    }
    // Reached only when X-Forwarded-For is absent or blank; a malformed one has already returned
    // above.
    if (auto canonical = Canonical(realIp)) return *canonical;
    return peer;
}
