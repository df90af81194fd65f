// MinStdRandom: the minimal standard generator (multiplier 48271, modulus 2^31 - 1), computed by
// Schrage's method without 64-bit arithmetic. One process-wide state, initially 1.
#pragma once

#include <cstdint>

namespace MinStdRandom {
// state := value, unchanged (0 is accepted and then gives 0 for ever).
void SetSeed(uint32_t value);
// The next value.
uint32_t Next();
}  // namespace MinStdRandom
