// RequestIds: the process prefix, the counter and the check of a proxy's id.
#include "server/http/RequestIds.h"

#include <cctype>
#include <cstdio>
#include <random>

// Makes request ids from a random prefix drawn once per object and a shared counter, or keeps an
// incoming id that passes the character and length check.
RequestIds::RequestIds() {
    std::random_device random;
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(random()));
    m_prefix = text;
}

std::string RequestIds::Next() {
    char text[24];
    // The counter is written in hexadecimal from 1, so the 42nd id ends in "-2a"; fetch_add gives
    // concurrent callers different numbers.
    std::snprintf(text, sizeof text, "-%llx",
                  static_cast<unsigned long long>(m_next.fetch_add(1, std::memory_order_relaxed)));
    return m_prefix + text;
}

std::string RequestIds::For(std::string_view incoming) {
    if (Acceptable(incoming)) return std::string(incoming);
    return Next();
}

bool RequestIds::Acceptable(std::string_view incoming) {
    if (incoming.empty() || incoming.size() > kMaxIncomingLength) return false;
    for (unsigned char c : incoming) {
        if (!std::isalnum(c) && c != '-' && c != '_' && c != '.' && c != ':') return false;
    }
    return true;
}
