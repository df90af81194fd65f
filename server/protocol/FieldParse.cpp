// FieldParse: strict decimal fields.
#include "server/protocol/FieldParse.h"

#include <cstdlib>
#include <string>

namespace {

// Checks a field's characters before converting it, so the conversion never meets a space, "+" or
// exponent it might accept. ParseInt32Field strips the "-" and leaves the magnitude to
// ParseUnsignedField.
constexpr double kMaxDays = 100000.0;

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

std::optional<uint64_t> ParseUnsignedField(std::string_view text, uint64_t max) {
    // Nineteen digits stay below 2^64, so the sum cannot wrap before it is compared with max.
    // Leading zeros count towards the nineteen.
    if (!AllDigits(text) || text.size() > 19) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > max) return std::nullopt;
    return value;
}

std::optional<int64_t> ParseInt32Field(std::string_view text) {
    bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    // The negative side reaches one further: "-2147483648" passes, "2147483648" does not. Negating
    // in 64 bits cannot overflow.
    auto magnitude = ParseUnsignedField(text, negative ? 2147483648ull : 2147483647ull);
    if (!magnitude) return std::nullopt;
    return negative ? -static_cast<int64_t>(*magnitude) : static_cast<int64_t>(*magnitude);
}

std::optional<double> ParseDaysField(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && digits[0] == '-') digits.remove_prefix(1);
    size_t point = digits.find('.');
    std::string_view whole = digits.substr(0, point);
    // Digits are required on both sides of a point, so ".5" and "3." are refused.
    if (!AllDigits(whole) || whole.size() > 6) return std::nullopt;
    if (point != std::string_view::npos) {
        std::string_view fraction = digits.substr(point + 1);
        if (!AllDigits(fraction) || fraction.size() > 12) return std::nullopt;
    }
    double value = std::strtod(std::string(text).c_str(), nullptr);
    if (value > kMaxDays || value < -kMaxDays) return std::nullopt;
    return value;
}
