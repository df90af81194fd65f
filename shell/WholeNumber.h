// WholeNumber: reads a plain decimal number from command-line and script text.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

// True when `text` is a whole decimal number (digits only, no sign) within [low, high], stored
// in `value`; `value` is unchanged otherwise.
inline bool ReadWholeNumber(const std::string& text, int64_t low, int64_t high, int32_t* value) {
    if (text.empty() || text.size() > 10) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    const int64_t v = std::strtoll(text.c_str(), nullptr, 10);
    if (v < low || v > high) return false;
    *value = static_cast<int32_t>(v);
    return true;
}
