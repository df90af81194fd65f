// WString: owned UTF-16 strings.
#include "base/WString.h"

#include <cstdio>

#include "base/Utf8.h"

// Text is held in one std::u16string, and every operation works on its 16-bit code units, so a
// character outside the Basic Multilingual Plane counts as two in lengths and indices. Numbers are
// printed into a local buffer and widened byte by byte, while UTF-8 goes through the converters of
// Utf8, which replace malformed input.
WString::WString() = default;

WString::WString(const char16_t* text) {
    if (text) m_text = text;
}

WString::WString(const char16_t* text, size_t length) : m_text(text, length) {}

WString::WString(std::u16string_view text) : m_text(text) {}

WString WString::FromNarrow(const char* text) {
    WString result;
    if (!text) return result;
    // The unsigned cast prevents sign extension where char is signed: byte 0xE9 becomes 0x00E9,
    // not 0xFFE9.
    for (const char* p = text; *p; ++p) result.m_text.push_back(static_cast<unsigned char>(*p));
    return result;
}

WString WString::FromUtf8(std::string_view utf8) {
    return WString(Utf8ToUtf16(utf8));
}

WString WString::FromInt(int32_t value) {
    char buffer[52];
    std::snprintf(buffer, sizeof buffer, "%i", value);
    return FromNarrow(buffer);
}

WString WString::FromUnsigned(uint32_t value) {
    char buffer[52];
    std::snprintf(buffer, sizeof buffer, "%u", static_cast<unsigned>(value));
    return FromNarrow(buffer);
}

WString WString::FromDouble(double value) {
    char buffer[52];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    return FromNarrow(buffer);
}

std::string WString::ToUtf8() const {
    return Utf16ToUtf8(m_text);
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
    size_t at = m_text.find(character, static_cast<size_t>(from));
    return at == std::u16string::npos ? -1 : static_cast<int32_t>(at);
}

int32_t WString::Find(const WString& text, int32_t from) const {
    if (from < 0) from = 0;
    // A start equal to the length passes, so an empty text is found there: searching "abc" for ""
    // from 3 gives 3.
    if (static_cast<size_t>(from) > m_text.size()) return -1;
    size_t at = m_text.find(text.m_text, static_cast<size_t>(from));
    return at == std::u16string::npos ? -1 : static_cast<int32_t>(at);
}

WString WString::Mid(int32_t index, int32_t count) const {
    if (index < 0) index = 0;
    // Needed before substr, which throws when the start lies past the end.
    if (static_cast<size_t>(index) >= m_text.size()) return WString();
    // A negative count also means to the end, and substr shortens one that runs over: Mid(2, 9) of
    // "abcd" gives "cd".
    size_t n = count <= 0 ? std::u16string::npos : static_cast<size_t>(count);
    return WString(std::u16string_view(m_text).substr(static_cast<size_t>(index), n));
}

WString WString::Left(int32_t count) const {
    // Unlike in Mid, a count of 0 gives the empty string.
    if (count <= 0) return WString();
    return WString(std::u16string_view(m_text).substr(0, static_cast<size_t>(count)));
}

void WString::Wipe() {
    // Through a volatile pointer, so that the stores are not dropped as dead.
    volatile char16_t* text = m_text.data();
    // Must run before clear, which sets the size this loop depends on to 0.
    for (size_t i = 0; i < m_text.size(); ++i) text[i] = 0;
    m_text.clear();
}
