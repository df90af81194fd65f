// FormDecode: application/x-www-form-urlencoded text to named fields, strictly (and back).
//
// Pairs are separated by "&", name and value by the first "="; in both, "+" is a space and
// "%" must be followed by two hexadecimal digits (either case) giving one byte. Refused: a "%"
// without two hex digits, a pair without "=", an empty name, a name given twice, a raw
// control byte. Empty pairs ("a=1&&b=2", a trailing "&") are skipped. Decoded bytes that
// are not UTF-8 are read as Latin-1, so every decoded text is UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class FormFields {
public:
    // The value of the field, or none when the form has no such field.
    const std::string* Find(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& All() const { return m_fields; }
    void Add(std::string name, std::string value) {
        m_fields.emplace_back(std::move(name), std::move(value));
    }

private:
    std::vector<std::pair<std::string, std::string>> m_fields;
};

// Decodes the form; none and a short reason in *why for a malformed one.
std::optional<FormFields> DecodeForm(std::string_view body, std::string* why);

// Decodes one name or value ("+" and %XX); none when a "%" is malformed.
std::optional<std::string> DecodeFormComponent(std::string_view text);

// Encodes text for a form or a URL as the game does: space as "+", every byte but A-Z a-z 0-9
// and *-._ as %XX (upper-case hex). DecodeFormComponent gives the text back.
std::string EncodeFormComponent(std::string_view text);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool IsUtf8(std::string_view bytes);

// Latin-1 bytes to UTF-8.
std::string Latin1ToUtf8(std::string_view bytes);
