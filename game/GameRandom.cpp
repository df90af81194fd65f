// GameRandom: srand and rand, called as they always were.
#include "game/GameRandom.h"

#include <cstdlib>

void GameRandom::Seed(uint32_t seed) {
    std::srand(static_cast<unsigned>(seed));
}

int32_t GameRandom::Next() {
    return std::rand();
}
