// ServerAddress: where the tournament server is reached, "HOST[:PORT]".
//
// The built-in address is string table entry 2. For one run, an address given on the command
// line (--server) wins over the environment (QUELLORBIT_SERVER), which wins over the built-in
// one. Addresses are checked before use, since they end up in every request to the server.
#pragma once

#include <cstdint>

#include "base/WString.h"

class ServerAddress {
public:
    // The address to use now: the override, else a usable QUELLORBIT_SERVER (an unusable one is
    // said once on stderr), else the built-in entry.
    static WString Current();

    // Overrides the address for this run; an address that Parse refuses is said and ignored.
    static void SetOverride(const WString& address);

    // Splits "HOST[:PORT]" (PORT 1..65535, 80 when absent; an IPv6 address in brackets) after
    // checking that the host holds only letters, digits, '.', '-' and '_'. False for anything
    // else.
    static bool Parse(const WString& text, WString* host, int32_t* port);
};
