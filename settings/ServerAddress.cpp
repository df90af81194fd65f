// ServerAddress: the override, the environment and the built-in address, and their check.
//
// The override is set on the main thread before the game starts and read by the
// synchronisation's worker, so it is kept under a mutex.
#include "settings/ServerAddress.h"

#include <cstdlib>
#include <mutex>

#include "base/Log.h"
#include "platform/StringTable.h"

namespace {

constexpr const char* kServerEnvironment = "QUELLORBIT_SERVER";

std::mutex g_overrideMutex;
bool g_hasOverride = false;
WString g_override;

bool IsHostCharacter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
           c == u'-' || c == u'_';
}

bool IsIpv6Character(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u':' ||
           c == u'.';
}

// The environment's address, or empty when it is unset or unusable (said once on stderr).
WString EnvironmentAddress() {
    const char* value = std::getenv(kServerEnvironment);
    if (!value || !*value) return WString();
    WString text = WString::FromUtf8(value);
    if (ServerAddress::Parse(text, nullptr, nullptr)) return text;
    static bool warned = false;
    if (!warned) {
        warned = true;
        LogMessage(LogLevel::kWarning, "%s '%s' is not HOST[:PORT]; using the built-in server",
                   kServerEnvironment, QuoteForLog(value).c_str());
    }
    return WString();
}

}  // namespace

WString ServerAddress::Current() {
    {
        std::lock_guard<std::mutex> lock(g_overrideMutex);
        if (g_hasOverride) return g_override;
    }
    WString fromEnvironment = EnvironmentAddress();
    if (!fromEnvironment.IsEmpty()) return fromEnvironment;
    return LoadText(StringIds::kServerHost);
}

void ServerAddress::SetOverride(const WString& address) {
    if (!Parse(address, nullptr, nullptr)) {
        LogMessage(LogLevel::kWarning, "server address '%s' is not HOST[:PORT]; ignored",
                   QuoteForLog(address.ToUtf8()).c_str());
        return;
    }
    std::lock_guard<std::mutex> lock(g_overrideMutex);
    g_override = address;
    g_hasOverride = true;
}

bool ServerAddress::Parse(const WString& text, WString* host, int32_t* port) {
    const std::u16string_view view = text.View();
    size_t hostEnd = 0;    // one past the host part
    size_t portStart = 0;  // index of the port's ':' or the end
    if (!view.empty() && view[0] == u'[') {
        const size_t close = view.find(u']');
        if (close == std::u16string_view::npos || close < 2) return false;
        for (size_t i = 1; i < close; ++i)
            if (!IsIpv6Character(view[i])) return false;
        hostEnd = close + 1;
        portStart = hostEnd;
        if (portStart < view.size() && view[portStart] != u':') return false;
    } else {
        const size_t colon = view.find(u':');
        hostEnd = colon == std::u16string_view::npos ? view.size() : colon;
        portStart = hostEnd;
        if (hostEnd == 0) return false;
        for (size_t i = 0; i < hostEnd; ++i)
            if (!IsHostCharacter(view[i])) return false;
    }
    if (hostEnd > 255) return false;

    int32_t value = 80;
    if (portStart < view.size()) {
        const std::u16string_view digits = view.substr(portStart + 1);
        if (digits.empty() || digits.size() > 5) return false;
        value = 0;
        for (char16_t c : digits) {
            if (c < u'0' || c > u'9') return false;
            value = value * 10 + (c - u'0');
        }
        if (value < 1 || value > 65535) return false;
    }
    if (host) *host = WString(view.substr(0, hostEnd));
    if (port) *port = value;
    return true;
}
