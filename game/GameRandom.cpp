// GameRandom: srand and rand, called as they always were.
#include "game/GameRandom.h"

#include <cstdlib>

void GameRandom::Seed(uint32_t seed) {
    m_seed = seed;
    m_draws = 0;
    std::srand(static_cast<unsigned>(seed));
}

int32_t GameRandom::Next() {
    ++m_draws;
    return std::rand();
}

void GameRandom::Restore(uint32_t seed, uint32_t draws) {
    Seed(seed);
    for (uint32_t i = 0; i < draws; ++i) Next();
}
