// TimeText: times and durations as people type and read them.
//
// Times are written in the server's local time zone ("YYYY-MM-DD HH:MM", for the admin with the
// zone's abbreviation after it) and kept as UTC seconds; durations are a whole number with an optional unit
// (s, m, h, d; seconds without).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// "YYYY-MM-DD HH:MM" (or "YYYY-MM-DD HH:MM:SS") in local time to UTC seconds; none when the
// text is not such a time or names a time that does not exist.
std::optional<int64_t> ParseLocalTime(std::string_view text);
// UTC seconds as "YYYY-MM-DD HH:MM" in local time.
std::string FormatLocalTime(int64_t utc);
// UTC seconds as "YYYY-MM-DD HH:MM ZONE" in local time, ZONE the abbreviation in force then
// ("CET", "CEST", "UTC"; "+0530" style where the zone has none), so that no reader has to know
// which zone the machine is set to.
std::string FormatLocalTimeWithZone(int64_t utc);
// The abbreviation of the local time zone at `utc` ("CET"); empty when the system knows none.
std::string LocalZoneName(int64_t utc);
// UTC seconds as "YYYY-MM-DDTHH:MM:SSZ".
std::string FormatUtcIso(int64_t utc);
// "90", "90s", "15m", "2h", "7d" to seconds; none for anything else or a negative value.
std::optional<int64_t> ParseDuration(std::string_view text);
