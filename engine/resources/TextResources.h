// Texts of the string table and the local clock in seconds.
#pragma once

#include <cstdint>

#include "base/WString.h"

namespace StringIds {
constexpr int32_t kRegistryPath = 1;  // "Software\ta-mon\Quellorbit"
constexpr int32_t kServerHost = 2;    // the tournament server, "HOST[:PORT]" (a setting)
}  // namespace StringIds

// String table entry `number` (at most 255 characters); empty when missing.
WString LoadText(int32_t number);

// Overrides string table entry 2 for this run (--server HOST[:PORT] or QUELLORBIT_SERVER).
void SetServerHostOverride(const WString& host);

// Splits "HOST[:PORT]" (PORT 1..65535, 80 when absent; an IPv6 address in brackets) after
// checking that the host holds only letters, digits, '.', '-' and '_'. False for anything else.
bool ParseServerAddress(const WString& text, WString* host, int32_t* port);

// Local time as seconds since 1970-01-01 00:00 local time, converted as mktime does with the
// daylight-saving state left to it; 0 when the year is before 1900.
int32_t LocalTimeSeconds();

// Breaks seconds since 1970-01-01 00:00 local time down into local time (the inverse).
struct LocalDate {
    int32_t year, month, day, hour, minute, second;
};
LocalDate BreakDownLocalTime(int32_t seconds);
