// TimeText: local-time and duration texts.
#include "server/common/TimeText.h"

#include <cstdio>
#include <ctime>

namespace {

// Converts between UTC seconds and text, and reads durations. Parsing local time takes fixed
// positions through ReadDigits, which accepts digits only and sets its result only on success,
// then lets mktime apply the machine's time zone. The formatting functions all go through Format,
// which differs by zone and pattern.
bool ReadDigits(std::string_view text, size_t at, size_t count, int* value) {
    if (at + count > text.size()) return false;
    int result = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        result = result * 10 + (text[i] - '0');
    }
    *value = result;
    return true;
}

// Uses the _r variants, which fill the caller's own structure, so threads formatting at once do
// not share a buffer.
std::string Format(int64_t utc, bool local, const char* format) {
    std::time_t time = static_cast<std::time_t>(utc);
    std::tm fields{};
    if (local) {
        localtime_r(&time, &fields);
    } else {
        gmtime_r(&time, &fields);
    }
    char text[64];
    // strftime returns 0 for an empty result, which LocalZoneName relies on to notice a missing
    // abbreviation.
    size_t size = std::strftime(text, sizeof text, format, &fields);
    return std::string(text, size);
}

}  // namespace

std::optional<int64_t> ParseLocalTime(std::string_view text) {
    int year, month, day, hour, minute, second = 0;
    // 16 characters is the form without seconds, 19 the one with them. Checking this first keeps
    // every fixed index below inside the text.
    if (text.size() != 16 && text.size() != 19) return std::nullopt;
    if (!ReadDigits(text, 0, 4, &year) || text[4] != '-' || !ReadDigits(text, 5, 2, &month) ||
        text[7] != '-' || !ReadDigits(text, 8, 2, &day) || (text[10] != ' ' && text[10] != 'T') ||
        !ReadDigits(text, 11, 2, &hour) || text[13] != ':' || !ReadDigits(text, 14, 2, &minute)) {
        return std::nullopt;
    }
    if (text.size() == 19 && (text[16] != ':' || !ReadDigits(text, 17, 2, &second))) return std::nullopt;
    // mktime would carry excess values over instead of refusing them, so 24:10 would become 00:10
    // of the next day.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving applies on that date; 0 would
    // read summer times as standard time.
    fields.tm_isdst = -1;
    std::time_t utc = std::mktime(&fields);
    if (utc == static_cast<std::time_t>(-1)) return std::nullopt;
    // mktime moves 31 February to 3 March; such a day does not exist.
    if (fields.tm_mday != day || fields.tm_mon != month - 1) return std::nullopt;
    return static_cast<int64_t>(utc);
}

std::string FormatLocalTime(int64_t utc) {
    return Format(utc, true, "%Y-%m-%d %H:%M");
}

std::string FormatLocalTimeWithZone(int64_t utc) {
    std::string zone = LocalZoneName(utc);
    return FormatLocalTime(utc) + (zone.empty() ? "" : " " + zone);
}

std::string LocalZoneName(int64_t utc) {
    std::string name = Format(utc, true, "%Z");
    // Zones without an abbreviation are named by their offset, which %Z leaves empty on some
    // systems.
    return name.empty() ? Format(utc, true, "%z") : name;
}

std::string FormatUtcIso(int64_t utc) {
    return Format(utc, false, "%Y-%m-%dT%H:%M:%SZ");
}

std::optional<int64_t> ParseDuration(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int64_t unit = 1;
    switch (text.back()) {
        case 's':
            unit = 1;
            text.remove_suffix(1);
            break;
        case 'm':
            unit = 60;
            text.remove_suffix(1);
            break;
        case 'h':
            unit = 3600;
            text.remove_suffix(1);
            break;
        case 'd':
            unit = 86400;
            text.remove_suffix(1);
            break;
        default:
            break;
    }
    // A unit alone, such as "h", leaves nothing here. At most nine digits keep the product far
    // inside 64 bits, even with days: 999999999 x 86400 is about 8.6 x 10^13.
    if (text.empty() || text.size() > 9) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // "15m" gives 15 x 60 = 900; a minus sign was already refused as a non-digit.
    return value * unit;
}
