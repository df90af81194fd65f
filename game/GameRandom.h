// GameRandom: the C library's generator, which decides the balls of every game and the
// creature's blinks.
//
// Only a facade: the state is the C library's one per process, moved by exactly the srand and
// rand calls the game has always made, so that a seed at the same moment gives the same game.
#pragma once

#include <cstdint>

class GameRandom {
public:
    // srand(seed).
    void Seed(uint32_t seed);
    // rand(): 0..RAND_MAX.
    int32_t Next();
};
