// The whole game in-process, in a real window under an Xvfb of the test's own (and, like every
// test of this executable, under the virtual clock): once the introduction has led to the menu,
// the still menu is presented once and then not again, while the frame loop goes on flipping; a
// tap that changes the screen is presented.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "platform/Clock.h"
#include "platform/Window.h"
#include "platform/WindowPresenter.h"
#include "shell/Program.h"
#include "support/VirtualDisplay.h"

namespace {

struct Sample {
    PresentCounts counts;
    uint32_t flips = 0;    // frames the loop flipped
    uint32_t changed = 0;  // flipped frames that differed from the one before
    int32_t tick = 0;      // when the sample was taken
};

// One run of the game with the samples taken on the still menu; false when the sampler woke
// too late (a loaded machine can let the virtual clock run past the tap before it looks).
bool RunAndSample(Sample samples[2], PresentCounts* start, PresentCounts* end, uint32_t* changedAtStart,
                  uint32_t* changedAtEnd) {
    const std::string dir = childprocess::MakeTempDir();
    if (dir.empty()) return false;
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    // The introduction reaches the menu after about 8 s; Options is tapped at 20 s. The sampler
    // below may run late against the virtual clock, so the still stretch is long.
    childprocess::WriteFile(dir + "/script.txt", "20000 tap 90 188\n22000 close\n");

    *start = CurrentPresentCounts();
    *changedAtStart = WindowPresenter::ChangedCount();
    // Samples at 10 s and 12.5 s of the virtual clock, both on the still menu.
    std::atomic<bool> done{false};
    std::thread sampler([samples, &done] {
        const int32_t atTick[2] = {kVirtualClockStart + 10000, kVirtualClockStart + 12500};
        for (int i = 0; i < 2 && !done.load(); ++i) {
            while (ElapsedTicks(GetTickCount(), atTick[i]) < 0 && !done.load())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            samples[i].counts = CurrentPresentCounts();
            samples[i].flips = WindowPresenter::SubmittedCount();
            samples[i].changed = WindowPresenter::ChangedCount();
            samples[i].tick = GetTickCount();
        }
    });
    std::vector<std::string> args = {
        "quellorbit", "--scale",          "2", "--registry", dir + "/registry.sqlite3",
        "--script",   dir + "/script.txt"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    EXPECT_EQ(RunProgram(static_cast<int>(argv.size()), argv.data()), 0);
    done.store(true);
    sampler.join();
    *end = CurrentPresentCounts();
    *changedAtEnd = WindowPresenter::ChangedCount();
    return ElapsedTicks(samples[1].tick, kVirtualClockStart + 20000) < 0;
}

TEST(MenuPresentTest, TheIdleMenuIsPresentedOnceAndAChangeAgain) {
    if (!VirtualDisplay::Get()) GTEST_SKIP() << "Xvfb cannot be started";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("QUELLORBIT_PRESENTER");

    Sample samples[2];
    PresentCounts start, end;
    uint32_t changedAtStart = 0, changedAtEnd = 0;
    bool sampledInTime = false;
    for (int attempt = 0; attempt < 3 && !sampledInTime; ++attempt)
        sampledInTime = RunAndSample(samples, &start, &end, &changedAtStart, &changedAtEnd);
    ASSERT_TRUE(sampledInTime) << "the sampler woke after the tap in three runs";

    EXPECT_GT(samples[0].counts.frames, start.frames) << "the introduction and the menu were shown";
    const int32_t stillMs = ElapsedTicks(samples[1].tick, samples[0].tick);
    EXPECT_GE(samples[1].flips - samples[0].flips, static_cast<uint32_t>(stillMs / 100))
        << "the frame loop kept flipping, at 10 frames a second or more";
    EXPECT_EQ(samples[1].changed, samples[0].changed) << "the menu is not still";
    // The window thread runs in real time, behind the virtual clock, so its counts are compared
    // with what the loop handed over, not with the samples' ticks.
    EXPECT_LE(end.frames - start.frames, changedAtEnd - changedAtStart) << "an unchanged frame was presented";
    EXPECT_GT(changedAtEnd, samples[1].changed) << "the tap changed nothing";
    EXPECT_GT(end.frames, samples[1].counts.frames) << "the options screen was not presented";
}

}  // namespace
