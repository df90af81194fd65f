// ReplyWriter: reply fields, records and numbers.
#include "server/protocol/ReplyWriter.h"

#include <cstdio>

// Appends to one string in call order and checks nothing: callers write the fields, then EndHead,
// then the records.
void ReplyWriter::Field(std::string_view key, std::string_view value) {
    m_text.append(key);
    m_text += '=';
    m_text.append(value);
    m_text += '%';
}

void ReplyWriter::EndHead() {
    m_text += "|<br>";
}

void ReplyWriter::Record(std::initializer_list<std::string_view> fields) {
    bool first = true;
    for (std::string_view field : fields) {
        if (!first) m_text += "#|";
        m_text.append(field);
        first = false;
    }
    m_text += "|<br>";
}

std::string DaysText(int64_t seconds) {
    char text[48];
    if (seconds % 86400 == 0) {
        std::snprintf(text, sizeof text, "%lld.000000", static_cast<long long>(seconds / 86400));
    } else {
        // Two seconds would print as 0.000023, which reads back as 1.98 and truncates to 1; with
        // the half second it is 0.000029, or 2.5, giving 2. Zero never gets here.
        double days = (static_cast<double>(seconds) + (seconds > 0 ? 0.5 : -0.5)) / 86400.0;
        std::snprintf(text, sizeof text, "%.6f", days);
    }
    return text;
}

std::string SafeReason(std::string_view reason) {
    std::string safe;
    for (unsigned char c : reason.substr(0, 200)) {
        // Each byte from 0x7F up becomes its own space, so cutting at 200 bytes cannot leave half
        // a UTF-8 character.
        bool reserved = c == '%' || c == '#' || c == '<' || c == '=' || c == '|';
        safe += (c < 0x20 || c >= 0x7F || reserved) ? ' ' : static_cast<char>(c);
    }
    return safe;
}
