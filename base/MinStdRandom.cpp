// MinStdRandom: the minimal standard generator, one process-wide state.
//
// Schrage's method keeps every product inside 32 bits: with q = m / a = 44488 and
// r = m mod a = 3399, a * (s mod q) - r * (s / q) is a * s mod m, give or take one m.
#include "base/MinStdRandom.h"

namespace {

constexpr uint32_t kQuotient = 44488;  // 2147483647 / 48271
constexpr int32_t kMultiplier = 48271;
constexpr int32_t kRemainder = 3399;  // 2147483647 % 48271
constexpr int32_t kModulus = 2147483647;

uint32_t g_state = 1;

}  // namespace

namespace MinStdRandom {

void SetSeed(uint32_t value) {
    g_state = value;
}

uint32_t Next() {
    // Unsigned division, so that a state above 2^31 - 1 (a large tournament seed) is still split
    // into q < 96541 and r < 44488, and neither product can overflow.
    const int32_t q = static_cast<int32_t>(g_state / kQuotient);
    const int32_t r = static_cast<int32_t>(g_state % kQuotient);
    int32_t t = kMultiplier * r - kRemainder * q;
    if (t < 0) t += kModulus;
    g_state = static_cast<uint32_t>(t);
    return g_state;
}

}  // namespace MinStdRandom
