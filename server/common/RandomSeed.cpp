// RandomSeed: randombytes_random.
#include "server/common/RandomSeed.h"

#include <sodium.h>

// Returns 32 random bits from libsodium, or 0 when sodium_init fails.
uint32_t RandomSeed() {
    if (sodium_init() < 0) return 0;
    return randombytes_random();
}
