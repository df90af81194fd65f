// WebText: escaping for HTML, path segments and JSON; relative times.
#include "server/web/WebText.h"

#include <cstdio>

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

std::string EncodePathSegment(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> DecodePathSegment(std::string_view text) {
    std::string out;
    for (size_t at = 0; at < text.size(); ++at) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        if (c == '%') {
            if (at + 2 >= text.size()) return std::nullopt;
            int high = HexValue(text[at + 1]), low = HexValue(text[at + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            c = static_cast<unsigned char>(high * 16 + low);
            at += 2;
        }
        if (c < 0x20 || c == 0x7F) return std::nullopt;
        out += static_cast<char>(c);
    }
    return out;
}

std::string JsonString(std::string_view utf8) {
    std::string out = "\"";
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
