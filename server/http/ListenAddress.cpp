// ListenAddress: parsing and opening the listening socket.
#include "server/http/ListenAddress.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Turns a HOST:PORT text into a numeric address and opens a listening socket on it. Parse does all
// the checking and leaves a host that inet_pton accepts, so OpenSocket can tell the address family
// from the text alone. Both describe a failure in the optional error text, and neither asks a name
// resolver.
constexpr int kBacklog = 512;

}  // namespace

std::optional<ListenAddress> ListenAddress::Parse(const std::string& text, std::string* error) {
    auto refuse = [&](const std::string& why) -> std::optional<ListenAddress> {
        if (error) *error = "'" + text + "' " + why;
        return std::nullopt;
    };
    ListenAddress address;
    std::string portText;
    if (!text.empty() && text[0] == '[') {
        size_t close = text.find(']');
        if (close == std::string::npos) return refuse("opens an IPv6 address with [ but never closes it");
        if (close + 1 >= text.size() || text[close + 1] != ':') return refuse("has no :PORT after the ]");
        // In "[::1]:8080" the bracket closes at index 4, so the host is the 3 characters from
        // index 1 and the port text starts at index 6.
        address.host = text.substr(1, close - 1);
        portText = text.substr(close + 2);
        in6_addr ignored;
        if (inet_pton(AF_INET6, address.host.c_str(), &ignored) != 1)
            return refuse("holds no IPv6 address between [ and ]");
    } else {
        // The last colon splits the text, so an unbracketed "::1:8080" leaves the host "::1",
        // whose own colons get it refused below.
        size_t colon = text.rfind(':');
        if (colon == std::string::npos) return refuse("has no :PORT");
        address.host = text.substr(0, colon);
        portText = text.substr(colon + 1);
        if (address.host.find(':') != std::string::npos)
            return refuse("looks like an IPv6 address: write it in brackets, [::1]:8080");
        // Only "localhost" is taken by name: looking names up would make the address depend
        // on the resolver at start-up.
        if (address.host.empty()) address.host = "0.0.0.0";
        if (address.host == "localhost") address.host = "127.0.0.1";
        in_addr ignored;
        if (inet_pton(AF_INET, address.host.c_str(), &ignored) != 1)
            return refuse("has a host that is not a numeric address or localhost");
    }
    // Five digits reach at most 99999, so the number cannot overflow before the range check. One
    // bad character clears the flag for good.
    bool digits = !portText.empty() && portText.size() <= 5;
    unsigned port = 0;
    for (char c : portText) {
        if (c < '0' || c > '9') digits = false;
        if (digits) port = port * 10 + static_cast<unsigned>(c - '0');
    }
    if (!digits || port > 65535) return refuse("has no port from 0 to 65535 after the colon");
    address.port = static_cast<uint16_t>(port);
    return address;
}

int ListenAddress::OpenSocket(std::string* error) const {
    // Parse refuses a colon in an IPv4 host, so a colon here means IPv6.
    bool v6 = host.find(':') != std::string::npos;
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (v6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr);
        length = sizeof(sockaddr_in6);
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        inet_pton(AF_INET, host.c_str(), &in4->sin_addr);
        length = sizeof(sockaddr_in);
    }
    int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        if (error) *error = std::string("HTTP: socket: ") + std::strerror(errno);
        return -1;
    }
    int on = 1;
    // Both options must be set before bind to affect it. SO_REUSEADDR lets a restarted server bind
    // while old connections linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Keeps an IPv6 wildcard socket from also taking the port for IPv4.
    if (v6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(fd, kBacklog) != 0) {
        // The message is built before close, which may overwrite errno.
        if (error) {
            *error =
                "HTTP: cannot listen on " + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
        }
        close(fd);
        return -1;
    }
    // The caller owns the descriptor and must close it.
    return fd;
}
