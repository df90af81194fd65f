// NameFold: ASCII case folding of names and aliases, and the look-alike fold of aliases.
#include "server/storage/NameFold.h"

#include <cstdint>
#include <vector>

// Turns names and aliases into keys for comparison. The alias path decodes UTF-8 to code points,
// drops those that print nothing, merges the space-like ones, lowers the rest and encodes them
// again; input that does not decode takes the plain ASCII fold instead. That fold may work byte by
// byte because the bytes of a multi-byte UTF-8 sequence are all 0x80 or above, outside A to Z. No
// state is kept between calls.
std::string FoldName(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

namespace {

// The code points of well-formed UTF-8; false for anything else.
bool DecodeUtf8(std::string_view text, std::vector<uint32_t>* codes) {
    for (size_t at = 0; at < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[at]);
        // The top bits of the lead byte give the sequence length: 0xC3 is 110 00011, so two bytes.
        // A stray continuation byte such as 0xA4 matches no case and gives 0, which ends the
        // decoding.
        int length = lead < 0x80           ? 1
                     : (lead >> 5) == 0x6  ? 2
                     : (lead >> 4) == 0xE  ? 3
                     : (lead >> 3) == 0x1E ? 4
                                           : 0;
        if (length == 0 || at + length > text.size()) return false;
        // The mask strips the length bits: for two bytes 0x7F >> 2 is 0x1F, so 0xC3 leaves 3. The
        // next byte 0xA4 adds 0x24, and (3 << 6) | 0x24 is 0xE4, the code of ä.
        uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(text[at + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        codes->push_back(code);
        at += static_cast<size_t>(length);
    }
    return true;
}

void AppendUtf8(uint32_t code, std::string* text) {
    if (code < 0x80) {
        *text += static_cast<char>(code);
    } else if (code < 0x800) {
        *text += static_cast<char>(0xC0 | (code >> 6));
        *text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *text += static_cast<char>(0xE0 | (code >> 12));
        *text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *text += static_cast<char>(0xF0 | (code >> 18));
        *text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Characters that show nothing where a table prints them.
bool Invisible(uint32_t code) {
    return code == 0x00AD || code == 0x034F || code == 0x061C || code == 0x115F || code == 0x1160 ||
           code == 0x17B4 || code == 0x17B5 || code == 0x180E || (code >= 0x200B && code <= 0x200F) ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2060 && code <= 0x206F) || code == 0x3164 ||
           code == 0xFEFF || code == 0xFFA0 || (code >= 0xFE00 && code <= 0xFE0F);
}

// Characters that show as a space.
bool SpaceLike(uint32_t code) {
    return code == ' ' || code == 0x00A0 || code == 0x1680 || (code >= 0x2000 && code <= 0x200A) ||
           code == 0x2028 || code == 0x2029 || code == 0x202F || code == 0x205F || code == 0x3000;
}

uint32_t LowerLatin1(uint32_t code) {
    if (code >= 'A' && code <= 'Z') return code + 0x20;
    // Capitals sit 0x20 below their small letters here too, so 0xC4 becomes 0xE4. 0xD7 is the
    // multiplication sign, which has no small form.
    if (code >= 0xC0 && code <= 0xDE && code != 0xD7) return code + 0x20;
    if (code == 0x178) return 0xFF;  // Ÿ, whose small letter is Latin-1's last
    return code;
}

}  // namespace

std::string FoldAliasLook(std::string_view utf8) {
    std::vector<uint32_t> codes;
    if (!DecodeUtf8(utf8, &codes)) return FoldName(utf8);
    std::string folded;
    bool pendingSpace = false;
    for (uint32_t code : codes) {
        if (Invisible(code)) continue;
        if (SpaceLike(code)) {
            // The space is only noted, and written before the next visible character, so " A  b "
            // gives "a b": nothing is noted while the result is empty, and a trailing space is
            // never written.
            pendingSpace = !folded.empty();
            continue;
        }
        if (pendingSpace) folded += ' ';
        pendingSpace = false;
        AppendUtf8(LowerLatin1(code), &folded);
    }
    return folded;
}
