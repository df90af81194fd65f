// PostgresUri: finding and masking the password of a connection URI, the way libpq splits it.
#include "server/storage/PostgresUri.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "server/common/PercentCoding.h"

namespace {

constexpr std::string_view kMask = "***";

// A piece of the URI that is a password: [begin, end).
struct Span {
    size_t begin;
    size_t end;
};

// Every password span in the URI, in order. libpq takes the user part up to the first '@'
// before the first '/', the password after its first ':', and parameters after the first '?'
// split at '&'.
std::vector<Span> PasswordSpans(const std::string& uri) {
    std::vector<Span> spans;
    size_t scheme = uri.find("://");
    if (scheme == std::string::npos) return spans;
    size_t start = scheme + 3;
    size_t stop = uri.find_first_of("@/?", start);
    if (stop != std::string::npos && uri[stop] == '@') {
        size_t colon = uri.find(':', start);
        if (colon != std::string::npos && colon < stop) spans.push_back({colon + 1, stop});
    }
    size_t query = uri.find('?', start);
    while (query != std::string::npos) {
        size_t pair = query + 1;
        size_t next = uri.find('&', pair);
        size_t pairEnd = next == std::string::npos ? uri.size() : next;
        std::string_view name(uri.data() + pair, std::min(pairEnd, uri.find('=', pair)) - pair);
        if (name == "password" && pair + name.size() < pairEnd)
            spans.push_back({pair + name.size() + 1, pairEnd});
        query = next;
    }
    return spans;
}

}  // namespace

std::string MaskPostgresPassword(const std::string& uri) {
    std::string masked;
    size_t at = 0;
    for (const Span& span : PasswordSpans(uri)) {
        masked.append(uri, at, span.begin - at);
        masked.append(kMask);
        at = span.end;
    }
    masked.append(uri, at, std::string::npos);
    return masked;
}

std::vector<std::string> PostgresPasswordsOf(const std::string& uri) {
    std::vector<std::string> passwords;
    for (const Span& span : PasswordSpans(uri)) {
        std::string_view raw(uri.data() + span.begin, span.end - span.begin);
        if (raw.empty()) continue;
        passwords.emplace_back(raw);
        // A malformed escape stays as written: the decoded form is only one more text to cut.
        std::string decoded = *PercentDecode(raw, PlusMeans::Plus, BadEscape::KeepAsIs);
        if (decoded != raw && !decoded.empty()) passwords.push_back(decoded);
    }
    return passwords;
}

std::string CutSecrets(std::string text, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        if (secret.empty()) continue;
        for (size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + kMask.size())) {
            text.replace(at, secret.size(), kMask);
        }
    }
    return text;
}
