// WString: owned UTF-16 strings.
#include "engine/WString.h"

#include <cstdio>

// Keeps text as UTF-16 code units in m_text and converts, joins, searches and cuts it. FromInt and
// FromDouble format into a char buffer and go through FromNarrow; FromUtf8 and ToUtf8 translate
// between the two encodings. Indices and counts are in code units, so a character above U+FFFF
// counts as two and a cut can fall between its halves. Searches report no match as -1.
WString::WString() = default;

WString::WString(const char16_t* text) {
    // Null leaves the string empty; the assignment itself needs a valid pointer.
    if (text) m_text = text;
}

WString::WString(const char16_t* text, size_t length) : m_text(text, length) {}

WString::WString(std::u16string_view text) : m_text(text) {}

WString WString::FromNarrow(const char* text) {
    WString result;
    if (!text) return result;
    // Each byte becomes the unit of the same value. Going through unsigned char keeps 0xE9 as
    // 0x00E9 where char is signed, instead of sign-extending it to 0xFFE9.
    for (const char* p = text; *p; ++p) result.m_text.push_back(static_cast<unsigned char>(*p));
    return result;
}

WString WString::FromUtf8(std::string_view utf8) {
    WString result;
    size_t i = 0;
    while (i < utf8.size()) {
        uint32_t c = static_cast<unsigned char>(utf8[i]);
        size_t extra = 0;
        if (c >= 0xF0) {
            c &= 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            c &= 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            c &= 0x1F;
            extra = 1;
        } else if (c >= 0x80) {
            c = 0xFFFD;  // a stray continuation byte
        }
        ++i;
        for (size_t k = 0; k < extra; ++k, ++i) {
            if (i >= utf8.size() || (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
                // The break skips ++i, so the byte that interrupted the sequence is decoded
                // afresh: C3 41 gives U+FFFD and then 'A'.
                c = 0xFFFD;
                break;
            }
            c = (c << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
        }
        if (c >= 0x10000) {
            // Surrogate pair: U+1F600 leaves 0xF600, whose upper part 0x3D gives 0xD83D and whose
            // low ten bits 0x200 give 0xDE00.
            c -= 0x10000;
            result.m_text.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            result.m_text.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            result.m_text.push_back(static_cast<char16_t>(c));
        }
    }
    return result;
}

WString WString::FromInt(int32_t value) {
    char buffer[52];
    std::snprintf(buffer, sizeof buffer, "%i", value);
    return FromNarrow(buffer);
}

WString WString::FromDouble(double value) {
    char buffer[52];
    // Always six decimals, so 1.5 becomes "1.500000".
    std::snprintf(buffer, sizeof buffer, "%f", value);
    return FromNarrow(buffer);
}

std::string WString::ToUtf8() const {
    std::string out;
    for (size_t i = 0; i < m_text.size(); ++i) {
        uint32_t c = m_text[i];
        // The length is tested before m_text[i + 1] is read, so a high surrogate in last place is
        // not joined with anything.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < m_text.size() && m_text[i + 1] >= 0xDC00 &&
            m_text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (m_text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

WString WString::operator+(const WString& other) const {
    WString result(*this);
    result.m_text += other.m_text;
    return result;
}

WString& WString::operator+=(const WString& other) {
    m_text += other.m_text;
    return *this;
}

int32_t WString::Find(char16_t character, int32_t from) const {
    if (from < 0) from = 0;
    // A start beyond the end needs no check, since find then returns npos.
    size_t at = m_text.find(character, static_cast<size_t>(from));
    return at == std::u16string::npos ? -1 : static_cast<int32_t>(at);
}

int32_t WString::Find(const WString& text, int32_t from) const {
    if (from < 0) from = 0;
    // A start equal to the length goes on, so an empty text is still found there.
    if (static_cast<size_t>(from) > m_text.size()) return -1;
    size_t at = m_text.find(text.m_text, static_cast<size_t>(from));
    return at == std::u16string::npos ? -1 : static_cast<int32_t>(at);
}

WString WString::Mid(int32_t index, int32_t count) const {
    if (index < 0) index = 0;
    // substr throws when the start lies beyond the end, so such an index returns early.
    if (static_cast<size_t>(index) >= m_text.size()) return WString();
    // Zero or less means everything up to the end: Mid(2, 0) of "abcd" is "cd", while Left(0) is
    // empty.
    size_t n = count <= 0 ? std::u16string::npos : static_cast<size_t>(count);
    return WString(std::u16string_view(m_text).substr(static_cast<size_t>(index), n));
}

WString WString::Left(int32_t count) const {
    if (count <= 0) return WString();
    return WString(std::u16string_view(m_text).substr(0, static_cast<size_t>(count)));
}
