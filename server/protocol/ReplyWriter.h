// ReplyWriter: builds a protocol reply in the grammar of docs/server-protocol.md.
//
//   reply   = field* [ "|<br>" record* ]
//   field   = KEY "=" value "%"              e.g. STATE=OK%
//   record  = value ( "#|" value )* "|<br>"
// The head (the named fields) is closed by "|<br>" when records follow, so that the game's
// record cutting sees it as one record without "#" and skips it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

class ReplyWriter {
public:
    // Appends KEY=value%. Keys are upper-case words; values hold no "%" (callers give checked
    // texts or numbers).
    void Field(std::string_view key, std::string_view value);
    // Closes the head; records may follow.
    void EndHead();
    // Appends one record of the given fields.
    void Record(std::initializer_list<std::string_view> fields);
    // The reply's bytes.
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// Seconds as days with six digits after the point, written so that the game's reading
// (days x 86400, truncated toward zero) gives back exactly these seconds: whole days exactly
// ("7.000000"), others half a second further from zero ("1.500006" for 129600 + 0.5 s).
std::string DaysText(int64_t seconds);

// A reason for a person, made safe for a reply value (reserved and control characters become
// spaces, at most 200 bytes).
std::string SafeReason(std::string_view reason);
