// FieldParse: the numbers of a protocol request, read strictly.
//
// A number is the whole field: an optional "-" (where allowed), decimal digits, and for days
// an optional "." with digits. No spaces, no "+", no exponent; values outside their range are
// refused rather than cut.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// 0 .. max, digits only.
std::optional<uint64_t> ParseUnsignedField(std::string_view text, uint64_t max);
// A signed 32-bit number.
std::optional<int64_t> ParseInt32Field(std::string_view text);
// Days as a decimal fraction ("1.500000", "-0.25", "3"), within +-100000 days.
std::optional<double> ParseDaysField(std::string_view text);
