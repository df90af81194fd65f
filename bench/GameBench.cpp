// GameBench: speed of the board rules and of the play screen.
//
//   BM_FindRunsCrowded    FindRuns (and ClearMarks) on a full board without a line: every
//                         cell is a run start in eight passes, the worst case of the search.
//   BM_BurstCycleCrowded  the whole burst cycle (FindRuns, ComputeFalls, ApplyFalls, until no
//                         line is left) on a full random board with chains; the board is
//                         restored each iteration (the copy is part of the figure).
//   BM_PlayScreenBurstFrame  one frame of the play screen (animators, then every sprite drawn
//                         into the 240 x 320 back buffer) at the height of the largest burst:
//                         all 50 balls bursting at once, 450 pieces and 50 value labels.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/BenchSummary.h"
#include "engine/scenes/SceneStack.h"
#include "game/Board.h"
#include "game/BoardRules.h"
#include "game/GameRandom.h"
#include "game/GameScene.h"
#include "game/Session.h"
#include "platform/Clock.h"
#include "platform/KitSurface.h"
#include "platform/Registry.h"
#include "tests/support/TestHost.h"

namespace {

using namespace BoardGeometry;

// A full board that the random placement filled, so it holds no line (giving in is rare; the
// loop retries with another seed until the board is clean).
Board LineFreeFullBoard() {
    for (int32_t seed = 1;; ++seed) {
        Board board;
        int32_t column = 0, row = 0, tick = seed * 7919;
        bool clean = true;
        GameRandom random;
        while (BoardRules::NextFillCell(board, &column, &row))
            clean &= !BoardRules::PlaceRandomBall(board, column, row, tick += 20, random).gaveIn;
        if (clean && board.FindRuns() == 0) return board;
    }
}

// A full board of random balls: lines everywhere, and chains after the falls.
Board RandomFullBoard() {
    Board board;
    std::srand(12345);
    for (Ball& cell : board.cells) cell = Ball{std::rand() % kBallColours, std::rand() % kBallNumbers};
    return board;
}

void BM_FindRunsCrowded(benchmark::State& state) {
    Board board = LineFreeFullBoard();
    for (auto _ : state) {
        benchmark::DoNotOptimize(board.FindRuns());
        board.ClearMarks();
    }
}
BENCHMARK(BM_FindRunsCrowded);

void BM_BurstCycleCrowded(benchmark::State& state) {
    const Board start = RandomFullBoard();
    int32_t passes = 0, burst = 0;
    for (auto _ : state) {
        Board board = start;
        passes = burst = 0;
        while (int32_t marked = board.FindRuns()) {
            ++passes;
            burst += marked;
            board.ResetFallTargets();
            int32_t falls = board.ComputeFalls();
            board.ApplyFalls(falls > 0);
            board.ClearMarks();
        }
        benchmark::DoNotOptimize(board.cells);
    }
    state.counters["passes"] = passes;
    state.counters["balls"] = burst;
}
BENCHMARK(BM_BurstCycleCrowded);

// A frame host that, at the first frame presented during the burst, runs the benchmark loop on
// that very frame: the clock stands still, so every iteration draws the same burst.
class BurstFrameHost : public TestHost {
public:
    void PresentFrame() override {
        // Once past the burst's start tick, so that the pieces are stepped, moved and blended.
        TestHost::PresentFrame();
        if (m_state && m_scene) {
            benchmark::State& state = *m_state;
            m_state = nullptr;
            for (auto _ : state) {
                m_scene->RunAnimators(false);
                m_scene->DrawSprites(BackBuffer());
            }
            state.counters["sprites"] = m_scene->Sprites().Count();
            state.counters["animators"] = m_scene->Animators().Count();
            if (const char* shot = std::getenv("GAME_BENCH_SHOT")) BackBuffer()->SavePng(shot);
        }
    }
    void MeasureNextFrame(benchmark::State* state, Scene* scene) {
        m_state = state;
        m_scene = scene;
    }

private:
    benchmark::State* m_state = nullptr;
    Scene* m_scene = nullptr;
};

void BM_PlayScreenBurstFrame(benchmark::State& state) {
    char hive[] = "/tmp/quellorbit-bench-XXXXXX";
    if (!mkdtemp(hive)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    Registry::SetHivePath(std::string(hive) + "/registry.sqlite3");
    Session session;
    session.soundOn = false;
    {
        BurstFrameHost host;
        auto* game = host.Register<GameScene>(session);
        host.Push(SceneIds::kGame);
        host.Frame();  // level 1 starts; the first ball falls
        host.RunFrames(10);

        // Every ball red, numbers mixed: one landing bursts the whole board.
        Board& board = game->GetBoard();
        for (int32_t i = 0; i < kCells; ++i) board.cells[i] = Ball{1, i % kBallNumbers};
        game->SyncCellPictures();
        // The burst effects are added at once; the measured frame is the first one after them.
        host.MeasureNextFrame(&state, game);
        game->AfterLanding();
    }
    Registry::CloseHive();
    Registry::SetHivePath("");
    std::remove((std::string(hive) + "/registry.sqlite3").c_str());
    std::remove(hive);
}
BENCHMARK(BM_PlayScreenBurstFrame)->Unit(benchmark::kMicrosecond);

const bool kSummary = RegisterBenchSummary([](const BenchTimes& times) {
    auto frame = times.find("BM_PlayScreenBurstFrame");
    if (frame != times.end())
        std::printf("GAME: largest burst frame %.1f us, %.1f %% of a 33.3 ms frame at 30 frames a second\n",
                    frame->second, frame->second / 333.33);
});

}  // namespace
