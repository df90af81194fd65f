// ServerAddress: the run's choice, the override, the environment, the stored and the built-in
// address, and their check.
//
// Every address but the environment's is kept under one mutex: the main thread and the frame
// loop set them, the synchronisation's worker reads them.
#include "settings/ServerAddress.h"

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "base/Log.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"

namespace {

// Decides which server address the run uses and checks the addresses it is given with one parser.
// SetOverride, LoadStored and Store each put a parsed address into a variable of its own, and
// Current goes through these and the environment by rank, an empty string meaning none. The mutex
// over the variables is not recursive, so it is held only for the copying and let go before hive
// calls. IsPlainRemote and SameServer judge by the parts Parse returns, not by the raw text.
constexpr const char* kServerEnvironment = "QUELLORBIT_SERVER";
constexpr std::u16string_view kHttpPrefix = u"http://";
constexpr std::u16string_view kHttpsPrefix = u"https://";

std::mutex g_mutex;
WString g_chosen;    // the player's choice this run, empty when none
WString g_override;  // --server, empty when none
WString g_stored;    // the hive's, empty when none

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
    // Read anew on each call; only the warning below is limited to once per process.
    const char* value = std::getenv(kServerEnvironment);
    if (!value || !*value) return WString();
    WString text = WString::FromUtf8(value);
    if (ServerAddress::Parse(text, nullptr, nullptr)) return text;
    static bool warned = false;
    if (!warned) {
        warned = true;
        LogMessage(LogLevel::kWarning, "%s '%s' is not [https://]HOST[:PORT]; ignored", kServerEnvironment,
                   QuoteForLog(value).c_str());
    }
    return WString();
}

// With `create` false a missing key is left missing, so merely reading the setting adds nothing to
// the hive.
bool OpenGameKey(Registry::Key* key, bool create) {
    const WString path = LoadText(StringIds::kRegistryPath);
    const Registry::Result result = create ? Registry::CreateKey(Registry::kCurrentUser, path.View(), key)
                                           : Registry::OpenKey(Registry::kCurrentUser, path.View(), key);
    return result == Registry::kOk;
}

}  // namespace

WString ServerAddress::Current() {
    {
        // The lock ends with this block, before the environment is parsed and perhaps logged.
        // Returning by value copies the string while the lock is still held.
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_chosen.IsEmpty()) return g_chosen;
        if (!g_override.IsEmpty()) return g_override;
    }
    WString fromEnvironment = EnvironmentAddress();
    if (!fromEnvironment.IsEmpty()) return fromEnvironment;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_stored.IsEmpty()) return g_stored;
    }
    return LoadText(StringIds::kServerHost);
}

void ServerAddress::SetOverride(const WString& address) {
    if (!Parse(address, nullptr, nullptr)) {
        LogMessage(LogLevel::kWarning, "server address '%s' is not [https://]HOST[:PORT]; ignored",
                   QuoteForLog(address.ToUtf8()).c_str());
        return;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_override = address;
}

void ServerAddress::LoadStored() {
    Registry::Key key;
    if (!OpenGameKey(&key, false)) return;
    char16_t buffer[kMaxLength + 1] = {};
    uint32_t type = 0;
    // The size is in bytes and holds back one unit: of the buffer's 602 bytes 600 are offered,
    // just enough for 300 characters, and the last unit stays zero.
    uint32_t size = sizeof buffer - sizeof(char16_t);
    if (Registry::QueryValue(key, kStoredName, &type, buffer, &size) != Registry::kOk) return;
    if (type != Registry::kRegSz) return;
    const WString text(buffer, size / sizeof(char16_t));
    // The hive can be edited outside the game, so its text passes the same check as a typed
    // address. After a refusal g_stored keeps what it had.
    if (!Parse(text, nullptr, nullptr)) {
        LogMessage(LogLevel::kWarning, "the stored server '%s' is not [https://]HOST[:PORT]; passed over",
                   QuoteForLog(text.ToUtf8()).c_str());
        return;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_stored = text;
}

WString ServerAddress::Stored() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_stored;
}

bool ServerAddress::Store(const WString& address) {
    if (!Parse(address, nullptr, nullptr)) return false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Set before the hive is tried, so Current returns the new address even when the write
        // fails and this function returns false. g_stored changes only after a successful write,
        // and so keeps matching the hive.
        g_chosen = address;
    }
    Registry::Key key;
    if (!OpenGameKey(&key, true)) return false;
    const uint32_t size = static_cast<uint32_t>(address.Length() * sizeof(char16_t));
    if (Registry::SetValue(key, kStoredName, Registry::kRegSz, address.c_str(), size) != Registry::kOk)
        return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_stored = address;
    return true;
}

void ServerAddress::ForgetForTests() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_chosen = g_override = g_stored = WString();
}

bool ServerAddress::Parse(const WString& text, WString* host, int32_t* port, HttpScheme* scheme) {
    std::u16string_view view = text.View();
    if (view.size() > static_cast<size_t>(kMaxLength)) return false;
    HttpScheme kind = HttpScheme::kHttp;
    int32_t value = 80;
    if (view.substr(0, kHttpsPrefix.size()) == kHttpsPrefix) {
        kind = HttpScheme::kHttps;
        value = 443;
        view.remove_prefix(kHttpsPrefix.size());
    } else if (view.substr(0, kHttpPrefix.size()) == kHttpPrefix) {
        view.remove_prefix(kHttpPrefix.size());
    }
    size_t hostEnd = 0;    // one past the host part
    size_t portStart = 0;  // index of the port's ':' or the end
    if (!view.empty() && view[0] == u'[') {
        const size_t close = view.find(u']');
        // `close` is the index of the bracket, so below 2 means "[]" with nothing inside. The host
        // keeps its brackets, which IsPlainRemote relies on when it compares with "[::1]".
        if (close == std::u16string_view::npos || close < 2) return false;
        for (size_t i = 1; i < close; ++i)
            if (!IsIpv6Character(view[i])) return false;
        hostEnd = close + 1;
        portStart = hostEnd;
        if (portStart < view.size() && view[portStart] != u':') return false;
    } else {
        // The first colon ends the host, so an IPv6 address without brackets fails: "fe80::1"
        // leaves ":1" as the port, and "::1" has an empty host.
        const size_t colon = view.find(u':');
        hostEnd = colon == std::u16string_view::npos ? view.size() : colon;
        portStart = hostEnd;
        if (hostEnd == 0) return false;
        for (size_t i = 0; i < hostEnd; ++i)
            if (!IsHostCharacter(view[i])) return false;
    }
    if (hostEnd > 255) return false;

    if (portStart < view.size()) {
        const std::u16string_view digits = view.substr(portStart + 1);
        // A colon must be followed by a port. Five digits at most keep the sum at 99999 or less,
        // so it cannot overflow before the range check; leading zeros are allowed, "00080" being
        // 80.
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
    if (scheme) *scheme = kind;
    return true;
}

bool ServerAddress::IsPlainRemote(const WString& address) {
    WString host;
    HttpScheme scheme = HttpScheme::kHttp;
    // Text that does not parse also gives false, so false alone does not mean that the address is
    // usable.
    if (!Parse(address, &host, nullptr, &scheme) || scheme == HttpScheme::kHttps) return false;
    const std::u16string_view name = host.View();
    const bool loopback = name == u"localhost" || name == u"[::1]" || name.substr(0, 4) == u"127.";
    return !loopback;
}

bool ServerAddress::SameServer(const WString& a, const WString& b) {
    WString hostA, hostB;
    int32_t portA = 0, portB = 0;
    HttpScheme schemeA = HttpScheme::kHttp, schemeB = HttpScheme::kHttp;
    if (!Parse(a, &hostA, &portA, &schemeA) || !Parse(b, &hostB, &portB, &schemeB)) return false;
    return hostA == hostB && portA == portB && schemeA == schemeB;
}
