// TextResources: string table texts, the tournament server's address and the local clock in
// seconds.
//
// Entry 2 of the string table is a setting: an address given for this run (--server) wins over
// the environment (QUELLORBIT_SERVER), which wins over the built-in entry. Addresses are checked
// before use, since they end up in every request to the server.
#include "engine/resources/TextResources.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "base/Log.h"
#include "platform/Clock.h"
#include "platform/EmbeddedResources.h"

namespace {

constexpr size_t kMaxTextLength = 255;  // the string buffer held 256 characters, terminator included
constexpr const char* kServerEnvironment = "QUELLORBIT_SERVER";

std::mutex g_serverMutex;
bool g_hasServerOverride = false;
WString g_serverOverride;

bool IsHostCharacter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
           c == u'-' || c == u'_';
}

bool IsIpv6Character(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u':' ||
           c == u'.';
}

// The environment's address, or empty when it is unset or unusable (said once on stderr).
WString EnvironmentServer() {
    const char* value = std::getenv(kServerEnvironment);
    if (!value || !*value) return WString();
    WString text = WString::FromUtf8(value);
    WString host;
    int32_t port = 0;
    if (ParseServerAddress(text, &host, &port)) return text;
    static bool warned = false;
    if (!warned) {
        warned = true;
        LogMessage(LogLevel::kWarning, "%s '%s' is not HOST[:PORT]; using the built-in server",
                   kServerEnvironment, QuoteForLog(value).c_str());
    }
    return WString();
}

}  // namespace

WString LoadText(int32_t number) {
    if (number == StringIds::kServerHost) {
        {
            std::lock_guard<std::mutex> lock(g_serverMutex);
            if (g_hasServerOverride) return g_serverOverride;
        }
        WString fromEnvironment = EnvironmentServer();
        if (!fromEnvironment.IsEmpty()) return fromEnvironment;
    }
    const char* utf8 = FindEmbeddedString(number);
    if (!utf8) return WString();
    WString text = WString::FromUtf8(utf8);
    if (text.Length() > kMaxTextLength) text = text.Left(static_cast<int32_t>(kMaxTextLength));
    return text;
}

void SetServerHostOverride(const WString& host) {
    WString parsedHost;
    int32_t port = 0;
    if (!ParseServerAddress(host, &parsedHost, &port)) {
        LogMessage(LogLevel::kWarning, "server address '%s' is not HOST[:PORT]; ignored",
                   QuoteForLog(host.ToUtf8()).c_str());
        return;
    }
    std::lock_guard<std::mutex> lock(g_serverMutex);
    g_serverOverride = host;
    g_hasServerOverride = true;
}

bool ParseServerAddress(const WString& text, WString* host, int32_t* port) {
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

int32_t LocalTimeSeconds() {
    const LocalTime now = GetLocalTime();
    if (now.year < 1900) return 0;
    std::tm fields{};
    fields.tm_year = now.year - 1900;
    fields.tm_mon = now.month - 1;
    fields.tm_mday = now.day;
    fields.tm_hour = now.hour;
    fields.tm_min = now.minute;
    fields.tm_sec = now.second;
    fields.tm_isdst = -1;  // let the C library decide whether daylight-saving time applies
    return static_cast<int32_t>(std::mktime(&fields));
}

LocalDate BreakDownLocalTime(int32_t seconds) {
    const std::time_t time = seconds;
    std::tm fields{};
    if (!localtime_r(&time, &fields)) return LocalDate{1970, 1, 1, 0, 0, 0};
    return LocalDate{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
                     fields.tm_hour,        fields.tm_min,     fields.tm_sec};
}
