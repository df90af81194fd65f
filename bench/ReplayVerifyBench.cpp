// What verifying a replay costs beside playing the game: one game played at random by a
// scripted player (taps, keys, pauses) on the virtual clock and recorded, then (0) the same game
// played again as it was played, drawn on the test host, and (1) its replay played back as
// --verify-replay does, nothing drawn. cpu_ms_per_minute is the CPU time per minute of play:
// a 20-minute game costs twenty times that.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "engine/scenes/InputEvent.h"
#include "engine/scenes/SceneStack.h"
#include "game/GameScene.h"
#include "game/ReplayPlayback.h"
#include "game/Session.h"
#include "platform/Clock.h"
#include "platform/Registry.h"
#include "platform/WindowMessages.h"
#include "replay/Replay.h"
#include "replay/ReplayCodec.h"
#include "tests/support/TestHost.h"

namespace {

void Key(int32_t key) {
    SceneStack::QueueInput(kInputKeyDown, key, 0);
    SceneStack::QueueInput(kInputKeyUp, key, 0);
}

// Plays one game with a random player acting at every frame (the clock gate) and returns its
// replay, and how many ms of play it lasted.
std::vector<uint8_t> PlayAtRandom(uint32_t seed, int32_t* playMs) {
    std::mt19937 random(seed);
    auto chance = [&](uint32_t in) { return random() % in == 0; };
    int32_t pauseLeft = 0;
    SetClockGate([&](int32_t, int32_t target) {
        if (pauseLeft > 0) {
            if (--pauseLeft == 0) Key('P');
        } else if (chance(14)) {
            const int32_t x = 21 + 25 * static_cast<int32_t>(random() % 5);
            const int32_t y = 60 + static_cast<int32_t>(random() % 200);
            SceneStack::QueueInput(kInputDown, x, y);
            SceneStack::QueueInput(kInputUp, x, y);
        } else if (chance(60)) {
            Key(chance(2) ? VK_LEFT : VK_RIGHT);
        } else if (chance(900)) {
            Key('P');
            pauseLeft = 20 + static_cast<int32_t>(random() % 100);
        }
        return target;
    });
    Session session;
    session.soundOn = false;
    session.recordGames = true;
    std::vector<uint8_t> bytes;
    {
        TestHost host;
        auto* game = host.Register<GameScene>(session);
        host.Push(SceneIds::kGame);
        const int32_t start = TestHost::Now();
        for (int32_t frame = 0; frame < 200000 && !game->GameOver(); ++frame) host.Frame();
        *playMs = TestHost::Now() - start;
        bytes = game->ReplayBytes();
    }
    SetClockGate(nullptr);
    return bytes;
}

void BM_ReplayVerifyGame(benchmark::State& state) {
    char hive[] = "/tmp/quellorbit-bench-XXXXXX";
    if (!mkdtemp(hive)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    Registry::SetHivePath(std::string(hive) + "/registry.sqlite3");
    int32_t playMs = 0;
    const std::vector<uint8_t> bytes = PlayAtRandom(7, &playMs);
    Replay replay;
    std::string error;
    if (bytes.empty() || !ReplayCodec::Decode(bytes, {}, &replay, nullptr, &error)) {
        state.SkipWithError(("no replay: " + error).c_str());
        return;
    }
    const bool verify = state.range(0) == 1;
    const std::clock_t cpuStart = std::clock();
    for (auto _ : state) {
        if (verify) {
            ReplayOutcome outcome;
            if (!ReplayPlayback::Play(replay, &outcome, &error)) state.SkipWithError(error.c_str());
            benchmark::DoNotOptimize(outcome.score);
        } else {
            int32_t again = 0;
            benchmark::DoNotOptimize(PlayAtRandom(7, &again).size());
        }
    }
    const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    state.SetLabel(verify ? "verify (nothing drawn)" : "play and record (drawn)");
    state.counters["play_minutes"] = playMs / 60000.0;
    state.counters["replay_bytes"] = static_cast<double>(bytes.size());
    state.counters["cpu_ms_per_minute"] =
        cpuMs / static_cast<double>(state.iterations()) / (playMs / 60000.0);
    Registry::CloseHive();
    Registry::SetHivePath("");
    std::remove((std::string(hive) + "/registry.sqlite3").c_str());
    std::remove(hive);
}
BENCHMARK(BM_ReplayVerifyGame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
