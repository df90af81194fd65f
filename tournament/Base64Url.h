// Base64Url: bytes as base64url text without padding (RFC 4648 section 5), the form the
// replay command carries a replay in (docs/server-protocol.md "Replays"). Its characters need
// no form escapes.
#pragma once

#include <cstdint>
#include <vector>

#include "base/WString.h"

namespace Base64Url {
WString Encode(const std::vector<uint8_t>& bytes);
}  // namespace Base64Url
