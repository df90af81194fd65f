// RandomSeed: a fresh random tournament seed (libsodium's system random source).
#pragma once

#include <cstdint>

uint32_t RandomSeed();
