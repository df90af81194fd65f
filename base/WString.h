// WString: an owned, zero-terminated string of 16-bit characters (UTF-16 code units).
//
// Used for every text that is shown, stored or sent. Never null: an empty string holds only the
// terminator. Copies are deep; strings pass by value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class WString {
public:
    WString();
    // Copies a zero-terminated wide string; null gives the empty string.
    WString(const char16_t* text);
    WString(const char16_t* text, size_t length);
    WString(std::u16string_view text);

    // Each byte becomes the character of the same code (the narrow texts are 7-bit ASCII).
    static WString FromNarrow(const char* text);
    // Decodes UTF-8 (for texts of the string table and of the outside world).
    static WString FromUtf8(std::string_view utf8);
    // The C library's "%i".
    static WString FromInt(int32_t value);
    // The C library's "%u": ids and other unsigned words as they are stored.
    static WString FromUnsigned(uint32_t value);
    // The C library's "%f" (six decimals).
    static WString FromDouble(double value);

    const char16_t* c_str() const { return m_text.c_str(); }
    size_t Length() const { return m_text.size(); }
    bool IsEmpty() const { return m_text.empty(); }
    char16_t operator[](size_t index) const { return m_text[index]; }
    std::u16string_view View() const { return m_text; }
    // UTF-8 form, for logs, dumps and the registry file.
    std::string ToUtf8() const;

    WString operator+(const WString& other) const;
    WString& operator+=(const WString& other);
    bool operator==(const WString& other) const { return m_text == other.m_text; }
    bool operator!=(const WString& other) const { return m_text != other.m_text; }

    // Index of the first occurrence at or after `from`, or -1.
    int32_t Find(char16_t character, int32_t from = 0) const;
    int32_t Find(const WString& text, int32_t from = 0) const;
    // `count` characters from `index`; count 0 means to the end.
    WString Mid(int32_t index, int32_t count = 0) const;
    WString Left(int32_t count) const;

    // Overwrites every character in place, then empties the string: for secrets that must not
    // linger in freed memory.
    void Wipe();

private:
    std::u16string m_text;
};
