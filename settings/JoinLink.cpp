// JoinLink: the strict parse of a join link, its writing, and the join's mailbox.
#include "settings/JoinLink.h"

#include <atomic>
#include <mutex>

#include "settings/ServerAddress.h"

namespace {

std::mutex g_mutex;
WString g_waiting;
std::atomic<bool> g_pending{false};

// The character a permitted escape stands for, or 0.
char Unescaped(char high, char low) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    const int h = hex(high);
    const int l = hex(low);
    if (h < 0 || l < 0) return 0;
    const char c = static_cast<char>(h * 16 + l);
    return c == ':' || c == '/' || c == '[' || c == ']' ? c : '\0';
}

}  // namespace

bool JoinLink::Parse(const std::string& link, WString* server) {
    const std::string prefix = kPrefix;
    if (link.size() > kMaxLength || link.compare(0, prefix.size(), prefix) != 0) return false;
    std::string address;
    for (size_t i = prefix.size(); i < link.size(); ++i) {
        char c = link[i];
        if (c == '%') {
            if (i + 2 >= link.size()) return false;
            c = Unescaped(link[i + 1], link[i + 2]);
            if (!c) return false;
            i += 2;
        }
        address.push_back(c);
    }
    // Every byte left must be one a server address may hold; Parse says the rest.
    for (char c : address)
        if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) return false;
    const WString text = WString::FromUtf8(address);
    if (!ServerAddress::Parse(text, nullptr, nullptr)) return false;
    if (server) *server = text;
    return true;
}

// Every character of an address is allowed in a query as it is (RFC 3986), so none is escaped.
std::string JoinLink::For(const WString& server) {
    return kPrefix + server.ToUtf8();
}

void JoinLink::Post(const WString& server) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_waiting = server;
    g_pending.store(true);
}

bool JoinLink::Pending() {
    return g_pending.load();
}

bool JoinLink::Take(WString* server) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_pending.load()) return false;
    *server = g_waiting;
    g_waiting = WString();
    g_pending.store(false);
    return true;
}
