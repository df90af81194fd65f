// PercentCoding: %XX decoding and encoding with the callers' differences as parameters.
#include "server/common/PercentCoding.h"

// Turns text into %XX escapes and back, one byte at a time in a single pass. Decoding takes each
// digit's value from HexDigitValue, whose -1 marks a malformed escape; encoding looks its digits
// up in a table. Neither direction checks that the bytes form valid UTF-8.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> PercentDecode(std::string_view text, PlusMeans plus, BadEscape bad) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+' && plus == PlusMeans::Space) {
            decoded += ' ';
        } else if (c == '%') {
            // Both digits must lie inside the text: "%41" passes at i = 0 since 2 < 3, "%4" does
            // not.
            bool room = i + 2 < text.size();
            int high = room ? HexDigitValue(text[i + 1]) : -1;
            int low = room ? HexDigitValue(text[i + 2]) : -1;
            if (high >= 0 && low >= 0) {
                decoded += static_cast<char>(high * 16 + low);
                // With the loop's own step this passes the whole escape, so output is never
                // decoded again: "%2541" gives "%41".
                i += 2;
            } else if (bad == BadEscape::Refuse) {
                return std::nullopt;
            } else {
                decoded += c;
            }
        } else {
            decoded += c;
        }
    }
    return decoded;
}

std::string PercentEncode(std::string_view text, std::string_view plainPunctuation, SpaceAs space) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size() * 3);
    // Unsigned, so that for bytes from 80 up c >> 4 stays within the table.
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     plainPunctuation.find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            encoded += static_cast<char>(c);
        } else if (c == ' ' && space == SpaceAs::Plus) {
            encoded += '+';
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    return encoded;
}
