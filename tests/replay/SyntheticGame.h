// SyntheticGame: a made-up game of a given length as a Replay, paced the way the frame loop
// paces itself, for the replay tests and benchmarks.
//
// The loop's timer starts at 50 frames a second and moves by 5 a frame up to 90; now and then a
// heavy frame (a burst cycle) runs late, which costs 5 of the rate and restarts the timer. Under
// the real clock a wait wakes up to 2 ms after the frame's time. The player taps a tube every
// 1.5 to 6 seconds (down, sometimes a move, up a few frames later) and now and then uses the
// keys instead. The local time moves with the ticks, a second at a time. Deterministic.
#pragma once

#include <cstdint>
#include <random>

#include "replay/Replay.h"

enum class SyntheticClock { kVirtual, kReal };

struct SyntheticGameOptions {
    int32_t minutes = 20;
    SyntheticClock clock = SyntheticClock::kReal;
    uint32_t seed = 1;
};

inline ReplayHeader SyntheticHeader() {
    return {.programVersion = "1.0.0",
            .tournamentId = 77,
            .tournamentSeed = 123456789,
            .tournamentStart = 1767200000,
            .startTick = 1000000,
            .startLocalTime = 1767268800,
            .settings = {{"BURST_BALLS", 1}, {"HIDING_BALLS", 0}, {"MUSIC_ONOFF", 1}}};
}

inline Replay SyntheticGame(const SyntheticGameOptions& options) {
    const ReplayHeader header = SyntheticHeader();
    Replay replay(header);
    std::mt19937 random(options.seed);
    auto chance = [&](int32_t inHowMany) { return random() % static_cast<uint32_t>(inHowMany) == 0; };
    auto between = [&](int32_t low, int32_t high) {
        return low + static_cast<int32_t>(random() % static_cast<uint32_t>(high - low + 1));
    };
    const int64_t end = header.startTick + int64_t{options.minutes} * 60000;
    int64_t tick = header.startTick;
    int64_t timerStart = tick;
    int64_t frame = 0;
    int32_t rate = 50;
    int64_t nextTap = tick + 2000;
    int32_t upIn = -1;  // frames until the pending up
    int32_t x = 0, y = 0;
    bool keys = false;
    while (tick < end) {
        const bool late = chance(250);
        if (late) {
            tick += 1000 / rate + between(5, 60);
            rate = rate > 10 ? rate - 5 : rate;
            timerStart = tick;
            frame = 0;
        } else {
            ++frame;
            const int64_t due = timerStart + frame * 1000 / rate;
            tick = options.clock == SyntheticClock::kReal ? due + (chance(3) ? between(1, 2) : 0) : due;
            if (rate < 90) {
                rate += 5;
                timerStart = tick;
                frame = 0;
            }
        }
        const int32_t localTime =
            header.startLocalTime + static_cast<int32_t>((tick - header.startTick) / 1000);
        replay.AddFrame(static_cast<int32_t>(tick), localTime);
        const auto at = [&](int32_t ago) { return static_cast<int32_t>(tick - ago); };
        if (upIn > 0 && --upIn == 0) {
            if (keys) {
                replay.AddInput({.kind = ReplayInputKind::kKeyUp, .at = 0, .tick = at(3), .x = x});
            } else {
                replay.AddInput(
                    {.kind = ReplayInputKind::kUp, .at = 0, .tick = at(between(0, 10)), .x = x, .y = y});
            }
        } else if (upIn > 0 && !keys && chance(8)) {
            replay.AddInput(
                {.kind = ReplayInputKind::kMove, .at = 0, .tick = at(between(0, 10)), .x = x, .y = ++y});
        }
        if (tick >= nextTap && upIn <= 0) {
            keys = chance(10);
            if (keys) {
                x = chance(2) ? 0x25 : 0x27;
                replay.AddInput(
                    {.kind = ReplayInputKind::kKeyDown, .at = 0, .tick = at(between(0, 10)), .x = x});
            } else {
                x = 9 + 25 * between(0, 4) + between(0, 24);
                y = between(60, 300);
                replay.AddInput(
                    {.kind = ReplayInputKind::kDown, .at = 0, .tick = at(between(0, 10)), .x = x, .y = y});
            }
            upIn = between(3, 12);
            nextTap = tick + between(1500, 6000);
        }
    }
    return replay;
}
