// ScoreLogReader: splits the log's text into items and converts their hexadecimal digits.
#include "server/check/ScoreLogReader.h"

namespace {

// The value of one upper-case hexadecimal digit, or -1. Lower case is refused: the game writes
// upper case only, and a log that differs from what the game writes did not come from it.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The number that `digits` (1 to 8 checked hexadecimal digits) spell.
uint32_t HexValue(std::string_view digits) {
    uint32_t value = 0;
    for (char c : digits) value = value * 16 + static_cast<uint32_t>(HexDigit(c));
    return value;
}

}  // namespace

bool ScoreLogReader::Fail(size_t item, const std::string& what) {
    m_entries.clear();
    m_error = "item " + std::to_string(item) + " of the score log " + what;
    return false;
}

bool ScoreLogReader::Read(std::string_view text) {
    m_entries.clear();
    m_error.clear();
    size_t item = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        ++item;
        size_t end = text.find('/', pos);
        if (end == std::string_view::npos) return Fail(item, "has no closing \"/\"");
        std::string_view digits = text.substr(pos, end - pos);
        pos = end + 1;
        if (digits.empty()) return Fail(item, "is empty");
        for (char c : digits) {
            if (HexDigit(c) < 0)
                return Fail(item, "holds a character that is not an upper-case hexadecimal digit");
        }
        if (digits.size() > 1 && digits[0] == '0') return Fail(item, "has a leading zero");

        ScoreLogEntry entry;
        if (HexDigit(digits[0]) < 8 || digits.size() == 1) {
            // A move: one or two digits, below 80. A single digit 8 to F is a move as well.
            if (digits.size() > 2) return Fail(item, "is a move code longer than two digits");
            entry.code = static_cast<int32_t>(HexValue(digits));
        } else {
            entry.code = static_cast<int32_t>(HexValue(digits.substr(0, 2)));
            std::string_view value = digits.substr(2);
            if (value.empty()) return Fail(item, "has a code from 80 up without a value");
            if (value.size() > 8) return Fail(item, "has a value longer than eight digits");
            if (value.size() > 1 && value[0] == '0') return Fail(item, "has a value with a leading zero");
            entry.value = static_cast<int32_t>(HexValue(value));
        }
        m_entries.push_back(entry);
    }
    return true;
}
