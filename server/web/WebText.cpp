// WebText: escaping for HTML, path segments and JSON; relative times.
#include "server/web/WebText.h"

#include <cstdio>

#include "server/common/PercentCoding.h"

// Turns texts into forms that HTML, a link's path or JSON can hold, and time differences into
// short phrases. AppendHtml does the escaping in one pass over the input, so the "&" of a
// reference it writes is not escaped again, but text passed through twice is. EscapeHtml is the
// same work on a fresh string.
void AppendHtml(std::string* out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&':
                *out += "&amp;";
                break;
            case '<':
                *out += "&lt;";
                break;
            case '>':
                *out += "&gt;";
                break;
            case '"':
                *out += "&quot;";
                break;
            case '\'':
                *out += "&#39;";
                break;
            default:
                *out += c;
        }
    }
}

std::string EscapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    AppendHtml(&out, text);
    return out;
}

// RFC 3986's unreserved characters stay plain; a space is %20, since in a path "+" is itself.
std::string EncodePathSegment(std::string_view text) {
    return PercentEncode(text, "-._~", SpaceAs::Escape);
}

std::optional<std::string> DecodePathSegment(std::string_view text) {
    std::optional<std::string> out = PercentDecode(text, PlusMeans::Plus, BadEscape::Refuse);
    if (!out) return std::nullopt;
    // Checked after decoding, so that "%0A" is caught as well as a raw control byte. Bytes from
    // 0x80 up pass, which keeps UTF-8 names whole.
    for (unsigned char c : *out) {
        if (c < 0x20 || c == 0x7F) return std::nullopt;
    }
    return out;
}

std::string JsonString(std::string_view utf8) {
    std::string out = "\"";
    // Unsigned, since a negative char would pass the "< 0x20" test and break up UTF-8 text.
    for (unsigned char c : utf8) {
        if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

// Units are cut, not rounded: 5400 seconds give "1 h ago". Hours run up to 47, and 48 hours become
// "2 d".
std::string FormatAgo(int64_t utc, int64_t nowUtc) {
    int64_t seconds = nowUtc - utc;
    bool future = seconds < 0;
    if (future) seconds = -seconds;
    if (seconds < 60) return future ? "in a moment" : "just now";
    std::string amount;
    if (seconds < 3600) {
        amount = std::to_string(seconds / 60) + " min";
    } else if (seconds < 2 * 86400) {
        amount = std::to_string(seconds / 3600) + " h";
    } else {
        amount = std::to_string(seconds / 86400) + " d";
    }
    return future ? "in " + amount : amount + " ago";
}
