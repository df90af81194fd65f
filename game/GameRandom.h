// GameRandom: the C library's generator, which decides the balls of every game and the
// creature's blinks.
//
// Only a facade: the state is the C library's one per process, moved by exactly the srand and
// rand calls the game has always made, so that a seed at the same moment gives the same game.
// It notes the last seed and the draws since, which is the whole state (a replay carries it:
// a game's first balls come from the state the previous game left).
#pragma once

#include <cstdint>

class GameRandom {
public:
    // srand(seed).
    void Seed(uint32_t seed);
    // rand(): 0..RAND_MAX.
    int32_t Next();

    // The last seed (1 before any: the C library starts as if seeded with 1) and the draws since.
    uint32_t LastSeed() const { return m_seed; }
    uint32_t DrawsSinceSeed() const { return m_draws; }
    // Puts the generator into that state again.
    void Restore(uint32_t seed, uint32_t draws);

private:
    uint32_t m_seed = 1;
    uint32_t m_draws = 0;
};
