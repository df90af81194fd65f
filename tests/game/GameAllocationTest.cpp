// Checks that a frame of the play screen allocates nothing while a ball falls, including the
// frames in which the level-1 creature blinks.
//
// Counts calls of the global operator new of this test executable while a check is running.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "GameSceneFixture.h"
#include "engine/scenes/FrameClock.h"
#include "engine/scenes/InputEvent.h"
#include "game/GameScene.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<int64_t> g_allocations{0};

// Null when memory runs out: the throwing forms then throw.
void* Allocate(std::size_t size) noexcept {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}

void* AllocateOrThrow(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}

// Counts the allocations made while it lives.
class AllocationCount {
public:
    AllocationCount() {
        g_allocations = 0;
        g_counting = true;
    }
    ~AllocationCount() { g_counting = false; }
    int64_t Count() const { return g_allocations.load(); }
};
}  // namespace

void* operator new(std::size_t size) {
    return AllocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return AllocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

using GameAllocationTest = GameSceneFixture;

TEST_F(GameAllocationTest, UpdateAndItsBlinkTestAllocateNothing) {
    {
        AllocationCount count;
        int* volatile probe = new int(1);
        delete probe;
        ASSERT_EQ(count.Count(), 1) << "the counter sees allocations";
    }
    StartGame();
    int32_t firstBlink = game->LastBlink();
    int64_t allocations = 0;
    {
        AllocationCount count;
        // A minute of frame ticks: the creature blinks at least once (at most 55 s apart).
        for (int32_t i = 0; i < 3000; ++i) {
            TestHost::Advance(20);
            game->Update();
        }
        allocations = count.Count();
    }
    EXPECT_NE(game->LastBlink(), firstBlink) << "no blink happened";
    EXPECT_EQ(allocations, 0);
}

TEST_F(GameAllocationTest, FramesWhileTheBallFallsAllocateNothing) {
    StartGame();
    host.RunFrames(5);
    int64_t allocations = 0;
    {
        AllocationCount count;
        host.RunFrames(200);  // four seconds of the eight-second fall
        allocations = count.Count();
    }
    EXPECT_FALSE(game->CurrentDrop()->IsDone());
    EXPECT_EQ(allocations, 0);
}

// Recorded as every game is, with the player's taps coming through the window's road and held
// for the next frame: the recording costs no allocation either.
TEST_F(GameAllocationTest, RecordedFramesWithInputAllocateNothing) {
    session.recordGames = true;
    StartGame();
    ASSERT_EQ(FrameClock::Mode(), FrameClockMode::kRecording);
    host.RunFrames(5);
    int64_t allocations = 0;
    {
        AllocationCount count;
        for (int32_t i = 0; i < 200; ++i) {
            // A move of the stylus over the board every frame: held, recorded, handed over.
            SceneStack::QueueInput(kInputMove, 100 + i % 20, 200);
            host.Frame();
        }
        allocations = count.Count();
    }
    EXPECT_FALSE(game->CurrentDrop()->IsDone());
    EXPECT_EQ(allocations, 0);
}

}  // namespace
