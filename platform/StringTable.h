// StringTable: the program's string table entries as texts.
//
// Entry 1 is the path of the game key in the registry, entry 2 the built-in address of the
// tournament server (see settings/ServerAddress.h for the address actually used).
#pragma once

#include <cstdint>

#include "base/WString.h"

namespace StringIds {
constexpr int32_t kRegistryPath = 1;  // "Software\ta-mon\Quellorbit"
constexpr int32_t kServerHost = 2;    // the built-in tournament server, "HOST[:PORT]"
}  // namespace StringIds

// String table entry `number` (at most 255 characters); empty when missing.
WString LoadText(int32_t number);
