// FormDecode: strict form decoding.
#include "server/protocol/FormDecode.h"

#include <cstdint>

#include "server/common/PercentCoding.h"

// Turns a form body into named fields. DecodeForm cuts at "&" and "=" before DecodeFormComponent
// undoes the escapes, so an escaped separator stays part of its name or value. Find scans the
// decoded names in order, and DecodeForm calls it before each Add to keep names unique. The
// pointer it returns leads into m_fields, so a later Add may invalidate it.
const std::string* FormFields::Find(std::string_view name) const {
    for (const auto& [key, value] : m_fields) {
        if (key == name) return &value;
    }
    return nullptr;
}

bool IsUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length;
        uint32_t code;
        // C0 and C1 could only begin overlong forms, F5 and above would pass U+10FFFF, and 80 to
        // BF are continuation bytes that cannot lead.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (i + static_cast<size_t>(length) > bytes.size()) return false;
        for (int k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // The lead byte alone does not rule these out: E0 80 80 decodes to 0, an overlong form,
        // and ED A0 80 to the surrogate D800.
        if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
            (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += static_cast<size_t>(length);
    }
    return true;
}

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            // The top two bits go into the first byte and the low six into the second: E9 becomes
            // C3 A9.
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

std::optional<std::string> DecodeFormComponent(std::string_view text) {
    std::optional<std::string> bytes = PercentDecode(text, PlusMeans::Space, BadEscape::Refuse);
    // The choice is made for the whole component: one ill-formed sequence makes all its bytes
    // Latin-1, including any that were valid UTF-8.
    if (bytes && !IsUtf8(*bytes)) return Latin1ToUtf8(*bytes);
    return bytes;
}

// The game's form encoding keeps *-._ plain and writes a space as "+".
std::string EncodeFormComponent(std::string_view text) {
    return PercentEncode(text, "*-._", SpaceAs::Plus);
}

std::optional<FormFields> DecodeForm(std::string_view body, std::string* why) {
    FormFields fields;
    auto fail = [why](const char* reason) {
        if (why) *why = reason;
        return std::nullopt;
    };
    // Only raw bytes are checked here; a control character written as an escape, such as %0A, gets
    // past this test.
    for (unsigned char c : body) {
        if (c < 0x20 || c == 0x7F) return fail("control character in form");
    }
    size_t at = 0;
    // After the last pair, at is size + 1 and the loop ends. A trailing "&" leaves at equal to
    // size, which gives one empty pair to skip.
    while (at <= body.size()) {
        size_t end = body.find('&', at);
        if (end == std::string_view::npos) end = body.size();
        std::string_view pair = body.substr(at, end - at);
        at = end + 1;
        if (pair.empty()) continue;
        size_t equals = pair.find('=');
        if (equals == std::string_view::npos) return fail("form field without '='");
        auto name = DecodeFormComponent(pair.substr(0, equals));
        auto value = DecodeFormComponent(pair.substr(equals + 1));
        if (!name || !value) return fail("malformed percent escape in form");
        if (name->empty()) return fail("form field without a name");
        // Names are compared after decoding, so "a=1&%61=2" counts as a duplicate.
        if (fields.Find(*name)) return fail("form field given twice");
        fields.Add(std::move(*name), std::move(*value));
    }
    return fields;
}
