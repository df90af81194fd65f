// Animator tests: the move, frame, fade and burst kinds, and pausing a scene with them running.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "base/MinStdRandom.h"
#include "engine/animators/BurstAnimator.h"
#include "engine/animators/FadeAnimator.h"
#include "engine/animators/FrameAnimator.h"
#include "engine/animators/MoveAnimator.h"
#include "engine/scenes/Scene.h"
#include "engine/sprites/PictureSprite.h"
#include "platform/KitSurface.h"
#include "support/TestHost.h"
#include "tests/engine/scenes/SceneTestSupport.h"

namespace {

constexpr int32_t kT = 5000;  // start tick for animators stepped by hand

// Each test gets a fresh host with one scene pushed and one frame already run. Tests then either
// step an animator by hand from kT, without adding it to the scene, or add it and let the scene
// run it on the host's clock.
class AnimatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        scene = host.Register<RecordingScene>(1);
        host.Push(1);
        host.Frame();
        // Thirty pixels a side divide evenly into the 3 x 3 burst's cells of 10 x 10.
        picture.CreateSurface(kKitSurfaceOffscreen, 30, 30);
    }

    // The sizes of -1 take the whole picture, which is why the one-cell burst below expects a
    // piece of 30 x 30.
    PictureSprite* AddSource(int32_t x, int32_t y, int32_t layer) {
        return scene->AddPicture(&picture, x, y, layer, 0, 0, -1, -1, false);
    }

    TestHost host;
    RecordingScene* scene = nullptr;
    KitSurface picture;
};

TEST_F(AnimatorTest, MoveInterpolatesThroughTheDurationAndFinishesOnTheEndPoint) {
    auto* sprite = new ProbeSprite(0, 0, 0, 1);
    scene->AddSprite(sprite);
    MoveAnimator move(sprite, 0, 0, 100, -50, 100);
    // The animator lives on the stack and is in no scene's list, so the test holds the reference
    // itself and drops it with Release(false), which must not delete the object.
    move.AddRef();
    move.Start(kT);
    struct Case {
        int32_t e, x, y;
        bool finished;
    };
    // The position is linear in the elapsed time e: at 33 ms, x = 100 * 33 / 100 = 33 and y = -50
    // * 33 / 100 = -16.5, kept as -16. Finishing takes a step past the duration, so 100 stands on
    // the end point still running and 101 ends there without overshooting.
    const Case cases[] = {{0, 0, 0, false},
                          {33, 33, -16, false},  // truncates towards zero
                          {50, 50, -25, false},
                          {100, 100, -50, false},  // e = duration still moves
                          {101, 100, -50, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.e);
        move.Step(kT + c.e);
        EXPECT_EQ(sprite->left, c.x);
        EXPECT_EQ(sprite->top, c.y);
        EXPECT_EQ(move.finished, c.finished);
    }
    move.Release(false);
}

// A 13-frame strip, 10 x 10 frames, side by side (axis 0) or stacked (axis 1).
class FrameAnimatorTest : public AnimatorTest {
protected:
    PictureSprite* Strip(int32_t axis) {
        // The long side is 130 either way, and 130 / 10 gives the 13 frames the tests count on.
        strip.CreateSurface(kKitSurfaceOffscreen, axis == 1 ? 10 : 130, axis == 1 ? 130 : 10);
        return scene->AddPicture(&strip, 0, 0, 0, 0, 0, 10, 10, false);
    }
    KitSurface strip;
};

TEST_F(FrameAnimatorTest, WithoutLoopFinishesAtTheFirstStepShowingTheLastFrame) {
    for (int32_t axis : {0, 1}) {
        SCOPED_TRACE(axis);
        PictureSprite* sprite = Strip(axis);
        FrameAnimator frames(sprite, 600, {.axis = static_cast<FrameAxis>(axis)});
        frames.AddRef();
        EXPECT_EQ(frames.FrameCount(), 13);
        frames.Start(kT);
        // Stepping every millisecond finds the exact tick of the end; the bound of 600 stops the
        // loop if the animator never finishes.
        int32_t e = 0;
        while (!frames.finished && e <= 600) frames.Step(kT + ++e);
        // 553 * 13 = 7189 is still frame 11 after division by 600, while 554 * 13 = 7202 reaches
        // 12. Without a loop the animator ends as soon as the last frame shows, not after the full
        // 600 ms.
        EXPECT_EQ(e, 554);  // the first e with e * 13 / 600 = 12
        // Frame 12 starts at 12 * 10 = 120 along the strip; the other coordinate must stay at 0.
        EXPECT_EQ(axis == 1 ? sprite->sourceY : sprite->sourceX, 120);
        EXPECT_EQ(axis == 1 ? sprite->sourceX : sprite->sourceY, 0);
        frames.Release(false);
    }
}

TEST_F(FrameAnimatorTest, PingPongRunsBackAndForthHoldingEachEndFrameForTwoPeriods) {
    PictureSprite* sprite = Strip(0);
    FrameAnimator frames(sprite, 600, {.loop = true, .pingPong = true});
    frames.AddRef();
    frames.Start(kT);
    // Runs of (shown frame, how many ms it stayed) over three cycles, stepped every ms.
    std::vector<std::pair<int32_t, int32_t>> runs;
    // Three passes of 600 ms: forward, back and forward again.
    for (int32_t e = 0; e < 1800; ++e) {
        frames.Step(kT + e);
        const int32_t shown = sprite->sourceX / 10;
        if (runs.empty() || runs.back().first != shown)
            runs.emplace_back(shown, 1);
        else
            ++runs.back().second;
    }
    // The turning frames 12 and 0 are listed once each, since the end of one pass and the start of
    // the next show the same frame and merge into one run. That makes 13 + 12 + 12 = 37 runs.
    std::vector<int32_t> expected;
    for (int32_t f = 0; f <= 12; ++f) expected.push_back(f);
    for (int32_t f = 11; f >= 0; --f) expected.push_back(f);
    for (int32_t f = 1; f <= 12; ++f) expected.push_back(f);
    ASSERT_EQ(runs.size(), expected.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].first, expected[i]);
        if (i == 0 || i + 1 == runs.size()) continue;  // cut off by the test's window
        const bool endFrame = runs[i].first == 0 || runs[i].first == 12;
        // One period is 600 / 13, about 46.2 ms, and a turning frame stays for two, about 92.3 ms.
        // The tolerance covers the rounding to whole milliseconds.
        EXPECT_NEAR(runs[i].second, endFrame ? 2 * 600 / 13.0 : 600 / 13.0, 1.5);
    }
    EXPECT_FALSE(frames.finished);
    frames.Release(false);
}

TEST_F(AnimatorTest, FadeEndsExactlyOnItsTargetOrRepeatsAsASawTooth) {
    PictureSprite* sprite = AddSource(0, 0, 0);
    {
        FadeAnimator fade(sprite, 0, 255, 1000, 1, FadeEnd::kKeepSprite);
        fade.AddRef();
        fade.Start(kT);
        EXPECT_EQ(sprite->effects.opacity, 0);
        fade.Step(kT + 500);
        // 255 * 500 / 1000 = 127.5, cut to 127.
        EXPECT_EQ(sprite->effects.opacity, 127);
        fade.Step(kT + 1000);
        EXPECT_TRUE(fade.finished);
        EXPECT_EQ(sprite->effects.opacity, 255);
        // At full opacity the flag must be cleared as well, so that the sprite is drawn as an
        // ordinary opaque one again.
        EXPECT_EQ(sprite->bltFlags & kKitBltOpacity, 0u);
        fade.Finish();  // the scene's second Finish changes nothing
        EXPECT_EQ(sprite->effects.opacity, 255);
        fade.Release(false);
    }
    {
        // A cycle count of 0 repeats without end, where 1 above stopped after a single pass.
        FadeAnimator blink(sprite, 0, 255, 1000, 0, FadeEnd::kKeepSprite);
        blink.AddRef();
        blink.Start(kT);
        for (int32_t cycle = 0; cycle < 5; ++cycle) {
            SCOPED_TRACE(cycle);
            const int32_t begin = kT + 1000 * cycle;
            // One millisecond in, 255 / 1000 is cut to 0, and at 999 ms 254.7 is cut to 254. Only
            // the step that closes the cycle shows the exact target.
            blink.Step(begin + 1);
            EXPECT_EQ(sprite->effects.opacity, 0);
            blink.Step(begin + 999);
            EXPECT_EQ(sprite->effects.opacity, 254);
            blink.Step(begin + 1000);  // the cycle ends here and the next one starts
            EXPECT_EQ(sprite->effects.opacity, 255);
            EXPECT_FALSE(blink.finished);
        }
        blink.Release(false);
    }
}

// The tick count wraps from the top of the signed range to the bottom; every kind keeps its
// timing across that step, stepped by hand at ticks just past it.
TEST_F(AnimatorTest, TimingHoldsAcrossTheTickCountWrap) {
    // Nine ticks below the top: after(9) is INT32_MAX and after(10) is INT32_MIN, so the steps
    // below land beyond the wrap.
    constexpr int32_t kStart = INT32_MAX - 9;
    // The sum is taken unsigned because signed overflow is undefined; unsigned arithmetic wraps as
    // the tick count does.
    auto after = [](int32_t ms) { return static_cast<int32_t>(static_cast<uint32_t>(kStart) + ms); };

    auto* mover = new ProbeSprite(0, 0, 0, 1);
    scene->AddSprite(mover);
    MoveAnimator move(mover, 0, 0, 100, 0, 100);
    move.AddRef();
    move.Start(kStart);
    move.Step(after(50));
    EXPECT_EQ(mover->left, 50);
    move.Step(after(101));
    EXPECT_TRUE(move.finished);
    move.Release(false);

    PictureSprite* faded = AddSource(0, 0, 0);
    FadeAnimator fade(faded, 0, 255, 1000, 1, FadeEnd::kKeepSprite);
    fade.AddRef();
    fade.Start(kStart);
    fade.Step(after(500));
    EXPECT_EQ(faded->effects.opacity, 127);
    fade.Release(false);

    KitSurface strip;
    strip.CreateSurface(kKitSurfaceOffscreen, 130, 10);
    PictureSprite* framed = scene->AddPicture(&strip, 0, 0, 0, 0, 0, 10, 10, false);
    FrameAnimator frames(framed, 600, {.loop = true});
    frames.AddRef();
    frames.Start(kStart);
    frames.Step(after(300));  // frame 300 * 13 / 600 = 6
    EXPECT_EQ(framed->sourceX, 60);
    frames.Release(false);

    PictureSprite* source = AddSource(100, 100, 0);
    BurstAnimator burst(scene, source, 1, 1, 1, 1000, BurstDirection::kOutward, 0.0f, 0.0f);
    burst.AddRef();
    burst.Start(kStart);
    // The pause runs from 30 to 1030, so resuming moves the start tick forward by those 1000 ms,
    // and the step at 1500 sees only 500.
    burst.Pause(after(30));
    burst.Resume(after(1030));
    EXPECT_EQ(burst.startTick, after(1000));
    burst.Step(after(1500));  // 500 ms into the burst, not 1500
    EXPECT_FALSE(burst.finished);
    EXPECT_EQ(burst.Piece(0)->effects.opacity, 255 - 127);
    burst.Release(false);
}

TEST_F(AnimatorTest, FadeWithRemoveAtEndTakesTheSpriteOffTheScene) {
    bool destroyed = false;
    auto* sprite = new ProbeSprite(0, 0, 0, 1, 10, 10, nullptr, &destroyed);
    // The scene holds the sprite's only reference, so taking the sprite off the scene also deletes
    // it, which the flag reports.
    scene->AddSprite(sprite);
    auto* fade = new FadeAnimator(sprite, 255, 0, 100, 2, FadeEnd::kRemoveSprite);
    scene->AddAnimator(fade);
    fade->StartNow();
    host.RunFrames(200 / TestHost::kFramePeriod);
    EXPECT_FALSE(destroyed);  // the second cycle ends at the next frame
    host.RunFrames(1);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(scene->Sprites().Count(), 0);
}

TEST_F(AnimatorTest, OutwardBurstBuildsItsPiecesFromEighteenRandomDraws) {
    PictureSprite* source = AddSource(100, 100, 7);
    // The generator is shared state, so the seed is set right before the burst is built. Replaying
    // the same seed afterwards yields the very draws the constructor used, and the checks on the
    // scatter points read them from the list.
    MinStdRandom::SetSeed(12345);
    auto* burst = new BurstAnimator(scene, source, 3, 3, 50, 1000, BurstDirection::kOutward, 0.0f, 0.0001f);
    const uint32_t after = MinStdRandom::Next();
    MinStdRandom::SetSeed(12345);
    std::vector<uint32_t> draws;
    for (int32_t i = 0; i < 18; ++i) draws.push_back(MinStdRandom::Next());
    EXPECT_EQ(MinStdRandom::Next(), after);  // exactly 18 draws

    ASSERT_EQ(burst->PieceCount(), 9);
    // The source and its nine pieces: the constructor already puts the pieces into the scene,
    // before the animator is added or started.
    EXPECT_EQ(scene->Sprites().Count(), 10);
    for (int32_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        // Pieces run down each column first: piece 5 is column 1, row 2, cut from (10, 20) of the
        // picture and at home at (110, 120).
        const int32_t column = i / 3, row = i % 3;
        PictureSprite* piece = burst->Piece(i);
        // The source's layer 7 plus 100000, which lifts the pieces above ordinary sprites.
        EXPECT_EQ(piece->layer, 100007);
        EXPECT_TRUE(piece->visible);
        EXPECT_FALSE(piece->enabled);
        EXPECT_EQ(piece->surface, &picture);
        EXPECT_EQ(piece->sourceX, 10 * column);
        EXPECT_EQ(piece->sourceY, 10 * row);
        EXPECT_EQ(piece->width, 10);
        EXPECT_EQ(piece->height, 10);
        EXPECT_EQ(piece->bltFlags, kKitBltColorKey);  // opaque: no opacity flag
        EXPECT_EQ(burst->Home(i).x, 100 + 10 * column);
        EXPECT_EQ(burst->Home(i).y, 100 + 10 * row);
        // Each piece takes two successive draws, x first.
        EXPECT_EQ(burst->Scatter(i).x - burst->Home(i).x, static_cast<int32_t>(draws[2 * i] % 100) - 50);
        // A spread of 50 gives offsets from -50 to 49; a draw ending in 45, for instance, gives
        // -5.
        EXPECT_EQ(burst->Scatter(i).y - burst->Home(i).y, static_cast<int32_t>(draws[2 * i + 1] % 100) - 50);
    }

    scene->AddAnimator(burst);
    burst->Start(TestHost::Now());
    EXPECT_FALSE(source->visible);
    TestHost::Advance(500);
    scene->RunAnimators(false);
    for (int32_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const KitPoint home = burst->Home(i), scatter = burst->Scatter(i);
        PictureSprite* piece = burst->Piece(i);
        // Halfway: half the way from home away from the scatter point, plus a fall of 12.5 px.
        EXPECT_NEAR(piece->left, home.x + (home.x - scatter.x) / 2.0, 1.0);
        // The fall is half the gravity times the time squared: 0.0001 * 500 * 500 / 2 = 12.5. As
        // for direction, a piece with its home at x = 100 and its scatter point at 50 has reached
        // 125 by now.
        EXPECT_NEAR(piece->top, home.y + (home.y - scatter.y) / 2.0 + 12.5, 1.0);
        EXPECT_EQ(piece->anchorX, piece->left);
        EXPECT_EQ(piece->anchorY, piece->top);
        EXPECT_EQ(piece->effects.opacity, 128);
    }

    // Unlike a move, a burst ends at the step where the elapsed time equals the duration. The
    // scene lets go of it there, so neither the burst nor its pieces are touched after this.
    TestHost::Advance(500);
    scene->RunAnimators(false);  // finished and retired: the pieces leave the scene
    EXPECT_EQ(scene->Animators().Count(), 0);
    EXPECT_EQ(scene->Sprites().Count(), 1);
    EXPECT_FALSE(source->visible);
}

TEST_F(AnimatorTest, OneCellBurstWithSpreadOneFadesOutInPlace) {
    PictureSprite* source = AddSource(50, 60, 0);
    auto* burst = new BurstAnimator(scene, source, 1, 1, 1, 1000, BurstDirection::kOutward, 0.0f, 0.0f);
    ASSERT_EQ(burst->PieceCount(), 1);
    const KitPoint offset{burst->Scatter(0).x - 50, burst->Scatter(0).y - 60};
    // With a spread of 1 the offset is a draw modulo 2, less 1, so just -1 or 0 can come out.
    EXPECT_TRUE(offset.x == 0 || offset.x == -1) << offset.x;
    EXPECT_TRUE(offset.y == 0 || offset.y == -1) << offset.y;
    PictureSprite* piece = burst->Piece(0);
    EXPECT_EQ(piece->width, 30);
    EXPECT_EQ(piece->height, 30);

    scene->AddAnimator(burst);
    burst->Start(TestHost::Now());
    TestHost::Advance(999);
    scene->RunAnimators(false);
    EXPECT_LE(std::abs(piece->left - 50), 1);
    EXPECT_LE(std::abs(piece->top - 60), 1);
    // At 999 of 1000 ms, 255 * 0.999 is cut to 254, which leaves 1.
    EXPECT_EQ(piece->effects.opacity, 1);
}

TEST_F(AnimatorTest, InwardBurstFadesInAndShowsTheSourceWhenItEnds) {
    PictureSprite* source = AddSource(0, 0, 0);
    source->visible = false;  // the caller hides what is about to assemble
    auto* burst = new BurstAnimator(scene, source, 2, 2, 20, 400, BurstDirection::kInward, 0.0f, 0.0f);
    EXPECT_EQ(burst->Piece(0)->effects.opacity, 0);
    scene->AddAnimator(burst);
    burst->Start(TestHost::Now());
    TestHost::Advance(300);
    scene->RunAnimators(false);
    // An inward burst counts the time left: 100 of 400 ms gives 63.75, cut to 63, so the opacity
    // is 192.
    EXPECT_EQ(burst->Piece(0)->effects.opacity, 255 - static_cast<int32_t>(100 / 400.0f * 255.0));
    EXPECT_FALSE(source->visible);
    TestHost::Advance(100);
    scene->RunAnimators(false);
    EXPECT_TRUE(source->visible);
    EXPECT_EQ(scene->Sprites().Count(), 1);
}

TEST_F(AnimatorTest, PausedSceneBurstContinuesWhereItStoodWhileAMoveJumpsToItsEnd) {
    PictureSprite* source = AddSource(100, 100, 0);
    auto* burst = new BurstAnimator(scene, source, 2, 2, 20, 1000, BurstDirection::kOutward, 0.0f, 0.0f);
    auto* mover = new ProbeSprite(0, 0, 0, 1);
    scene->AddSprite(mover);
    auto* move = new MoveAnimator(mover, 0, 0, 100, 0, 1000);
    scene->AddAnimator(burst);
    scene->AddAnimator(move);
    burst->StartNow();
    move->StartNow();

    TestHost::Advance(400);
    scene->RunAnimators(false);
    PictureSprite* piece = burst->Piece(0);
    // Copied before the pause, since the checks after it compare the same piece with these values.
    const int32_t left = piece->left, top = piece->top, opacity = piece->effects.opacity;
    EXPECT_EQ(mover->left, 40);

    scene->PauseAnimators();
    EXPECT_TRUE(burst->paused);
    host.RunFrames(3);  // frames while paused leave the pieces where they are
    EXPECT_EQ(piece->left, left);
    EXPECT_EQ(piece->effects.opacity, opacity);
    // Far longer than both durations of 1000 ms, so an animator whose time ran on through the
    // pause must be at its end on the next run.
    TestHost::Advance(10000);
    scene->ResumeAnimators();
    EXPECT_FALSE(burst->paused);

    scene->RunAnimators(false);
    EXPECT_EQ(piece->left, left);  // the same elapsed time as when it was paused
    EXPECT_EQ(piece->top, top);
    EXPECT_FALSE(burst->finished);
    EXPECT_EQ(mover->left, 100);  // the move ran on in real time and has ended
    // The move was retired by that run, and the burst is the one left.
    EXPECT_EQ(scene->Animators().Count(), 1);
}

}  // namespace
