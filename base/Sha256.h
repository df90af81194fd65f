// Sha256: the SHA-256 digest (FIPS 180-4) of a run of bytes, for naming files by their content
// (a replay's digest). Depends on the standard library only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace Sha256 {

using Digest = std::array<uint8_t, 32>;

Digest Of(std::span<const uint8_t> bytes);
// 64 lower-case hex digits.
std::string Hex(const Digest& digest);

}  // namespace Sha256
