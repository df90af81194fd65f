// ReplyText: checking and converting the texts that replies carry.
#include "server/protocol/ReplyText.h"

#include <cstdint>
#include <cstdio>

#include "server/protocol/FormDecode.h"

namespace {

// The characters of the grammar: the game's three cut characters and our two separators.
constexpr std::string_view kReserved = "%#<=|";

// The next code point of well-formed UTF-8 at `at`, advancing `at`.
uint32_t NextCodePoint(std::string_view text, size_t* at) {
    unsigned char lead = static_cast<unsigned char>(text[*at]);
    int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    uint32_t code = length == 1   ? lead
                    : length == 2 ? (lead & 0x1F)
                    : length == 3 ? (lead & 0x0F)
                                  : (lead & 0x07);
    for (int k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[*at + k]) & 0x3F);
    *at += static_cast<size_t>(length);
    return code;
}

}  // namespace

std::string ReplyTextProblem(std::string_view utf8, size_t maxChars) {
    if (!IsUtf8(utf8)) return "is not UTF-8 text";
    if (utf8.empty()) return "is empty";
    if (utf8.front() == ' ' || utf8.back() == ' ') return "starts or ends with a space";
    size_t count = 0;
    for (size_t at = 0; at < utf8.size();) {
        uint32_t code = NextCodePoint(utf8, &at);
        ++count;
        if (code < 0x20 || (code >= 0x7F && code < 0xA0)) return "holds a control character";
        if (code > 0xFF)
            return "holds a character the game cannot show (only Latin-1 characters are allowed)";
        // Either would let two texts that read alike differ (a table shows neither as such).
        if (code == 0xA0) return "holds a no-break space (use a plain space)";
        if (code == 0xAD) return "holds a soft hyphen, which does not show";
        if (code < 0x80 && kReserved.find(static_cast<char>(code)) != std::string_view::npos) {
            return std::string("holds '") + static_cast<char>(code) + "' (not allowed: % # < = |)";
        }
    }
    if (count > maxChars) return "is longer than " + std::to_string(maxChars) + " characters";
    return {};
}

std::string ToLatin1(std::string_view utf8) {
    std::string bytes;
    for (size_t at = 0; at < utf8.size();) {
        uint32_t code = NextCodePoint(utf8, &at);
        bytes += static_cast<char>(code <= 0xFF ? code : '?');
    }
    return bytes;
}
