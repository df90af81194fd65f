// VerifierOutput: a small strict reader of one flat JSON object.
#include "server/verify/VerifierOutput.h"

#include <map>
#include <variant>

namespace {

using JsonValue = std::variant<std::monostate, int64_t, std::string>;

// Turns the verifier's text into a VerifierOutput in two passes. The reader first walks the text
// once with a single cursor, m_at, and collects the fields of one flat JSON object in a map;
// ParseVerifierOutput then picks the required keys from that map and checks their types. The
// cursor is not rewound after a failed step, so a failure ends the whole read and a reader serves
// for one Read only.
class FlatJsonReader {
public:
    explicit FlatJsonReader(std::string_view text) : m_text(text) {}

    bool Read(std::map<std::string, JsonValue>* fields, std::string* why) {
        SkipSpace();
        if (!Take('{')) return Fail(why, "no JSON object");
        SkipSpace();
        // An empty object is accepted here and fails later, when its required keys are looked up.
        // After a comma the loop wants another key, so {"a":1,} is refused.
        if (Take('}')) return End(why);
        for (;;) {
            SkipSpace();
            std::string key;
            if (!String(&key)) return Fail(why, "a key is not a JSON string");
            SkipSpace();
            if (!Take(':')) return Fail(why, "no ':' after a key");
            SkipSpace();
            JsonValue value;
            if (!Value(&value))
                return Fail(why, "the value of \"" + key + "\" is not a string or an integer");
            // emplace keeps the first value and reports the clash, so a repeated key is an error
            // and neither value silently wins.
            if (!fields->emplace(key, std::move(value)).second)
                return Fail(why, "\"" + key + "\" is given twice");
            SkipSpace();
            if (Take('}')) return End(why);
            if (!Take(',')) return Fail(why, "no ',' between fields");
        }
    }

private:
    // Whitespace may follow the closing brace, such as the newline that ends a printed line; other
    // text makes the read fail.
    bool End(std::string* why) {
        SkipSpace();
        if (m_at != m_text.size()) return Fail(why, "text after the JSON object");
        return true;
    }
    static bool Fail(std::string* why, const std::string& message) {
        if (why) *why = message;
        return false;
    }
    void SkipSpace() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' ||
                                        m_text[m_at] == '\r')) {
            ++m_at;
        }
    }
    bool Take(char c) {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    // Compares before moving, so a failed try leaves the cursor in place for the next word. It
    // does not check what follows: "truex" passes here and fails in Read, which finds no ',' after
    // the value.
    bool Word(std::string_view word) {
        if (m_text.substr(m_at, word.size()) != word) return false;
        m_at += word.size();
        return true;
    }
    bool Value(JsonValue* value) {
        if (m_at >= m_text.size()) return false;
        char c = m_text[m_at];
        if (c == '"') {
            std::string text;
            if (!String(&text)) return false;
            *value = std::move(text);
            return true;
        }
        if (c == '-' || (c >= '0' && c <= '9')) return Integer(value);
        // All three words are stored as the same empty value. That is enough for a key nobody asks
        // for, while a required key holding one of them fails the type check in
        // ParseVerifierOutput.
        if (Word("true") || Word("false") || Word("null")) {
            *value = std::monostate{};
            return true;
        }
        return false;
    }
    bool Integer(JsonValue* value) {
        bool negative = Take('-');
        size_t start = m_at;
        uint64_t number = 0;
        while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') {
            // Tested before the multiplication, so neither this step nor the negation below can
            // overflow. The limit is 922337203685477579, which with one more digit 9 gives
            // 9223372036854775799, the largest magnitude accepted.
            if (number > (static_cast<uint64_t>(INT64_MAX) - 9) / 10) return false;  // too large
            number = number * 10 + static_cast<uint64_t>(m_text[m_at++] - '0');
        }
        // No digit was read, as for a lone '-'.
        if (m_at == start) return false;
        // JSON allows no leading zeros: "0" passes and "007" does not.
        if (m_at - start > 1 && m_text[start] == '0') return false;
        // A fraction or exponent is refused rather than cut off, so 12.5 never becomes 12.
        if (m_at < m_text.size() && (m_text[m_at] == '.' || m_text[m_at] == 'e' || m_text[m_at] == 'E'))
            return false;
        *value = negative ? -static_cast<int64_t>(number) : static_cast<int64_t>(number);
        return true;
    }
    // Writes one to four bytes by the size of the code point. For example 0xE9 becomes C3 A9: the
    // lead byte takes the bits above the lowest six, the second byte those six.
    static void AppendUtf8(std::string* out, uint32_t code) {
        if (code < 0x80) {
            *out += static_cast<char>(code);
        } else if (code < 0x800) {
            *out += static_cast<char>(0xC0 | (code >> 6));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            *out += static_cast<char>(0xE0 | (code >> 12));
            *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            *out += static_cast<char>(0xF0 | (code >> 18));
            *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    // Needs exactly four hex digits in either case and shifts each in as four bits, so "00e9"
    // gives 0xE9. The length is checked first, which keeps the loop inside the text.
    bool Hex4(uint32_t* code) {
        if (m_at + 4 > m_text.size()) return false;
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            char c = m_text[m_at++];
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= static_cast<uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value |= static_cast<uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                value |= static_cast<uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        *code = value;
        return true;
    }
    // Appends the decoded text to *out, so the caller passes an empty string. After a failure *out
    // may hold the part read so far.
    bool String(std::string* out) {
        if (!Take('"')) return false;
        while (m_at < m_text.size()) {
            char c = m_text[m_at++];
            if (c == '"') return true;
            // The cast matters where char is signed: bytes of 0x80 and above would be negative
            // there and be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                *out += c;
                continue;
            }
            if (m_at >= m_text.size()) return false;
            char escape = m_text[m_at++];
            switch (escape) {
                case '"':
                case '\\':
                case '/':
                    *out += escape;
                    break;
                case 'b':
                    *out += '\b';
                    break;
                case 'f':
                    *out += '\f';
                    break;
                case 'n':
                    *out += '\n';
                    break;
                case 'r':
                    *out += '\r';
                    break;
                case 't':
                    *out += '\t';
                    break;
                case 'u': {
                    uint32_t code = 0;
                    if (!Hex4(&code)) return false;
                    if (code >= 0xD800 && code < 0xDC00) {
                        uint32_t low = 0;
                        if (!Take('\\') || !Take('u') || !Hex4(&low) || low < 0xDC00 || low >= 0xE000)
                            return false;
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    } else if (code >= 0xDC00 && code < 0xE000) {
                        return false;
                    }
                    AppendUtf8(out, code);
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }

    std::string_view m_text;
    size_t m_at = 0;
};

}  // namespace

// On failure *why gets the first problem found, and why may be null. The result is returned only
// once every key in both tables has been filled, so a caller never sees a partly read output.
std::optional<VerifierOutput> ParseVerifierOutput(std::string_view text, std::string* why) {
    std::map<std::string, JsonValue> fields;
    if (!FlatJsonReader(text).Read(&fields, why)) return std::nullopt;
    VerifierOutput output;
    struct NumberField {
        const char* key;
        int64_t* value;
    };
    struct TextField {
        const char* key;
        std::string* value;
    };
    // The tables pair each key with the member it fills. A new required field needs a row here, or
    // it keeps its default without an error.
    const NumberField numbers[] = {{"score", &output.score},
                                   {"levels", &output.levels},
                                   {"balls", &output.balls},
                                   {"tournament", &output.tournament},
                                   {"seed", &output.seed}};
    const TextField texts[] = {
        {"log", &output.log}, {"version", &output.version}, {"digest", &output.digest}};
    for (const NumberField& field : numbers) {
        auto found = fields.find(field.key);
        // A missing key and a value of the wrong type give the same message.
        if (found == fields.end() || !std::holds_alternative<int64_t>(found->second)) {
            if (why) *why = std::string("no integer \"") + field.key + "\"";
            return std::nullopt;
        }
        *field.value = std::get<int64_t>(found->second);
    }
    for (const TextField& field : texts) {
        auto found = fields.find(field.key);
        if (found == fields.end() || !std::holds_alternative<std::string>(found->second)) {
            if (why) *why = std::string("no string \"") + field.key + "\"";
            return std::nullopt;
        }
        *field.value = std::get<std::string>(found->second);
    }
    return output;
}
