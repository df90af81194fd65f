// ReplayBench: the replay format on a 20-minute game at the frame loop's fastest pace (about
// 107 000 frames): recording it frame by frame, encoding the recording (deflate), and decoding
// the file with every check; side by side, with the file's size and the cost per frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchSummary.h"
#include "replay/ReplayCodec.h"
#include "replay/ReplayWriter.h"
#include "tests/replay/SyntheticGame.h"

namespace {

// The first call builds both games whichever clock is asked for, since both statics are
// initialised before the choice. Callers therefore fetch their game ahead of the timed loop; later
// calls only return a reference, valid for the rest of the run.
const Replay& Game(SyntheticClock clock) {
    static const Replay virtualGame = SyntheticGame({.minutes = 20, .clock = SyntheticClock::kVirtual});
    static const Replay realGame = SyntheticGame({.minutes = 20, .clock = SyntheticClock::kReal});
    return clock == SyntheticClock::kVirtual ? virtualGame : realGame;
}

// Argument 0 selects the virtual clock and any other value the real one; the summary's loop over 0
// and 1 relies on the same mapping.
SyntheticClock ClockOf(const benchmark::State& state) {
    return state.range(0) == 0 ? SyntheticClock::kVirtual : SyntheticClock::kReal;
}

void Record(const Replay& game, ReplayWriter& writer) {
    for (size_t frame = 0; frame < game.FrameCount(); ++frame) {
        // Frame 0 gets no BeginFrame: its inputs go straight into the writer as constructed, so
        // the writer passed in must be a new one.
        if (frame > 0) writer.BeginFrame(game.Frame(frame).tick, game.Frame(frame).localTime);
        for (const ReplayInput& input : game.InputsOf(frame)) writer.AddInput(input);
    }
}

std::vector<uint8_t> Encoded(const Replay& game) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReplayCodec::Encode(game, &bytes, nullptr, &error)) std::fprintf(stderr, "%s\n", error.c_str());
    return bytes;
}

// The recording alone: what the frame loop pays, a frame at a time (the writer is made outside).
void BM_ReplayRecord(benchmark::State& state) {
    const Replay& game = Game(ClockOf(state));
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration needs its own writer, because Record starts again from the game's first
        // frame.
        ReplayWriter writer(game.Header());
        state.ResumeTiming();
        Record(game, writer);
        benchmark::DoNotOptimize(writer.Records().data());
    }
}
BENCHMARK(BM_ReplayRecord)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReplayEncode(benchmark::State& state) {
    const Replay& game = Game(ClockOf(state));
    ReplayWriter writer(game.Header());
    // Recording happens once, ahead of the loop, so the timings cover the encoding alone.
    Record(game, writer);
    std::vector<uint8_t> bytes;
    std::string error;
    for (auto _ : state) {
        ReplayCodec::Encode(writer, &bytes, nullptr, &error);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_ReplayEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReplayDecode(benchmark::State& state) {
    const std::vector<uint8_t> bytes = Encoded(Game(ClockOf(state)));
    std::string error;
    for (auto _ : state) {
        // A fresh Replay per iteration keeps one decode from starting with the previous result.
        Replay replay;
        ReplayCodec::Decode(bytes, {}, &replay, nullptr, &error);
        benchmark::DoNotOptimize(replay.FrameCount());
    }
}
BENCHMARK(BM_ReplayDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Initialising this constant registers the callback. Times arrive in microseconds, hence the
// factors: a record time of 10700 over 107000 frames gives 10700 * 1000 / 107000 = 100 ns a frame,
// and dividing by 1000 gives milliseconds.
const bool kSummary = RegisterBenchSummary([](const BenchTimes& times) {
    for (int32_t clock = 0; clock < 2; ++clock) {
        const Replay& game = Game(clock == 0 ? SyntheticClock::kVirtual : SyntheticClock::kReal);
        // The suffix rebuilds the benchmark's registered name, so clock 1 looks up
        // BM_ReplayRecord/1.
        const std::string arg = "/" + std::to_string(clock);
        auto record = times.find("BM_ReplayRecord" + arg);
        auto encode = times.find("BM_ReplayEncode" + arg);
        auto decode = times.find("BM_ReplayDecode" + arg);
        // A filtered run may lack some of the three results; that clock's line is then left out.
        if (record == times.end() || encode == times.end() || decode == times.end()) continue;
        const double frames = static_cast<double>(game.FrameCount());
        std::printf(
            "REPLAY (%s clock): %zu bytes for %zu frames; record %.1f ns a frame, encode %.2f ms, decode "
            "%.2f ms (%.1f ns a frame); encode/decode %.1f\n",
            clock == 0 ? "virtual" : "real", Encoded(game).size(), game.FrameCount(),
            record->second * 1000 / frames, encode->second / 1000, decode->second / 1000,
            decode->second * 1000 / frames, encode->second / decode->second);
    }
});

}  // namespace
