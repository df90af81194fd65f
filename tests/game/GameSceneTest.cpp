// Tests of the play screen driven through its frames on the virtual clock: the level start, taps
// that slide the falling ball, the fall timing, pause, the sound button and leaving.
#include <gtest/gtest.h>

#include <climits>
#include <utility>

#include "GameSceneFixture.h"
#include "engine/scenes/FrameHost.h"
#include "engine/sprites/PictureSprite.h"
#include "game/Board.h"
#include "game/DropAnimator.h"
#include "game/GameScene.h"
#include "game/Session.h"

namespace {

using namespace BoardGeometry;

using GameSceneTest = GameSceneFixture;

TEST_F(GameSceneTest, LevelOneStartsWithRowsSixToNineFullAndNoLine) {
    StartGame();
    Board& board = game->GetBoard();
    for (int32_t c = 0; c < kColumns; ++c) {
        for (int32_t r = 0; r < kRows; ++r) {
            EXPECT_EQ(board.Cell(c, r).IsEmpty(), r < 6) << c << "," << r;
            EXPECT_EQ(game->CellPicture(c, r) != nullptr, r >= 6) << c << "," << r;
        }
    }
    EXPECT_EQ(board.FindRuns(), 0);
    board.ClearMarks();
    EXPECT_EQ(game->LevelNumber(), 1);
    EXPECT_EQ(game->Remaining(), 100) << "the first ball of a level is free";
    EXPECT_EQ(game->Score(), 0);
    EXPECT_EQ(game->CurrentDrop()->TargetY(), CellY(5));
    EXPECT_EQ(game->CurrentBallPicture()->left, kLaunchX);
    EXPECT_NE(game->CreaturePicture(), nullptr);
    EXPECT_NE(game->LastBlink(), -1) << "level 1 blinks at its start";
}

TEST_F(GameSceneTest, TapsOutsideTheBoardDoNothingAndTheBoardEdgeAddressesColumnFour) {
    StartGame();
    struct Case {
        int32_t x, y, expectedX;
    };
    // The ball is still above the board, so the path along row 0 is clear.
    const Case cases[] = {{8, 200, kLaunchX}, {134, 200, kLaunchX}, {20, 57, kLaunchX}, {133, 308, 109}};
    for (const Case& c : cases) {
        TapNow(c.x, c.y);
        EXPECT_EQ(game->CurrentDrop()->X(), c.expectedX) << "tap " << c.x << "," << c.y;
    }
    EXPECT_EQ(game->CurrentDrop()->Column(), 4);
    EXPECT_EQ(game->CurrentDrop()->TargetY(), CellY(5));
}

TEST_F(GameSceneTest, FullColumnAndBlockedPathRefuseTheSlide) {
    StartGame();
    // Column 3 full to the top; column 2 (where the ball falls) full from row 2.
    SetUpBoard({
        ".. .. .. g1 ..",
        ".. .. .. b2 ..",
        ".. .. p3 y4 ..",
        ".. .. r4 p1 ..",
        ".. .. g1 r2 ..",
        ".. .. b2 g3 ..",
        ".. .. y3 b4 ..",
        ".. .. p4 y1 ..",
        ".. .. r1 p2 ..",
        ".. .. g2 r3 ..",
    });
    DropAnimator* drop = game->CurrentDrop();
    ASSERT_LT(drop->CurrentY(), kTop) << "the ball is still above the board";

    TapNow(120, 200);  // column 4: row 0 of column 3 lies in the way
    EXPECT_EQ(drop->X(), kLaunchX);
    TapNow(90, 200);  // column 3 itself is full
    EXPECT_EQ(drop->X(), kLaunchX);
    EXPECT_EQ(drop->Duration(), GameLayout::kFallDuration);

    TapNow(40, 200);  // column 1: accepted
    EXPECT_EQ(drop->X(), 34);
    EXPECT_EQ(drop->TargetY(), CellY(9));
    TapNow(10, 100);  // and on to column 0
    EXPECT_EQ(drop->X(), 9);
}

TEST_F(GameSceneTest, FullLaunchColumnTakesTheBallOnItsTopCellAndEndsTheGame) {
    StartGame();
    SetUpBoard({"p3 .. .. .. ..", "r4 .. .. .. ..", "g1 .. .. .. ..", "b2 .. .. .. ..", "y3 .. .. .. ..",
                "p4 .. .. .. ..", "r1 .. .. .. ..", "g2 .. .. .. ..", "b3 .. .. .. ..", "y4 .. .. .. .."});
    // The same column moved over to the launch column.
    Board& board = game->GetBoard();
    for (int32_t r = 0; r < kRows; ++r) std::swap(board.Cell(0, r), board.Cell(kLaunchColumn, r));
    game->SyncCellPictures();
    game->SetCurrentBall(BallFromText("y1"));
    PictureSprite* replaced = game->CellPicture(kLaunchColumn, 0);
    PictureSprite* falling = game->CurrentBallPicture();
    replaced->AddRef();

    DropAnimator* drop = game->CurrentDrop();
    TapNow(40, 200);  // the start column's row 0 is occupied: no slide anywhere
    EXPECT_EQ(drop->X(), kLaunchX);
    TapNow(64, 200);  // nor into its own, full column
    EXPECT_EQ(drop->Duration(), GameLayout::kFallDuration);

    ASSERT_NE(RunUntilLanded(), -1);
    EXPECT_EQ(board.Cell(kLaunchColumn, 0), BallFromText("y1"));
    EXPECT_EQ(game->CellPicture(kLaunchColumn, 0), falling);
    EXPECT_EQ(game->Sprites().IndexOf(replaced), -1) << "the replaced ball's picture left the screen";
    replaced->Release(true);
    EXPECT_TRUE(Leaving());
    EXPECT_EQ(PendingScene(), SceneIds::kHallOfFame) << "game over with score 0";
}

TEST_F(GameSceneTest, UntouchedBallLandsInTheLaunchColumnEightSecondsAfterTheThrow) {
    StartGame();
    int32_t thrown = ThrowTick();
    Ball ball = game->CurrentBall();
    int32_t landed = RunUntilLanded();
    EXPECT_EQ(landed - thrown, 8000);
    EXPECT_EQ(game->GetBoard().Cell(kLaunchColumn, 5), ball);
}

// The fall is timed on the wrapping tick count: a ball thrown just before the count wraps falls
// on as if nothing happened.
TEST(DropAnimatorTest, FallTimingHoldsAcrossTheTickCountWrap) {
    constexpr int32_t kStart = INT32_MAX - 9;
    auto* ball = new PictureSprite(kLaunchX, kLaunchY, 20, nullptr, 0, 0, kCellSize, kCellSize,
                                   {.visible = true, .enabled = true});
    ball->AddRef();
    DropAnimator drop(nullptr, ball, CellY(9), GameLayout::kFallDuration);
    drop.AddRef();
    drop.Start(kStart);
    drop.Step(static_cast<int32_t>(static_cast<uint32_t>(kStart) + 4000));
    EXPECT_EQ(drop.CurrentY(), kLaunchY + (CellY(9) - kLaunchY) / 2);
    EXPECT_FALSE(drop.IsDone());
    drop.Release(false);
    ball->Release(true);
}

TEST_F(GameSceneTest, SlideFinishesTheFall250MsAfterTheThrowOrAtOnceWhenLater) {
    struct Case {
        int32_t tapAfter;
        int32_t landsAfter;
    };
    // Frames come every 20 ms from the throw, so "at 250 ms" is the frame at 260 ms.
    for (const Case& c : {Case{100, 260}, Case{1000, 1020}}) {
        SCOPED_TRACE(c.tapAfter);
        StartGame();
        int32_t thrown = ThrowTick();
        while (TestHost::Now() - thrown < c.tapAfter) host.Frame();
        TapNow(40, 200);
        EXPECT_EQ(game->CurrentDrop()->X(), 34);
        EXPECT_EQ(RunUntilLanded() - thrown, c.landsAfter);
        // Leave, so that the next case starts a new game.
        TapNow(kExitX, kExitY);
        host.Frame();
    }
}

TEST_F(GameSceneTest, PauseHidesTheBoardButNotTheFallingBallAndTheFallGoesOn) {
    StartGame();
    host.RunFrames(25);
    DropAnimator* drop = game->CurrentDrop();
    int32_t yBefore = drop->CurrentY();
    bool boardHidden = false, ballShown = false, stood = false;
    game->onPause = [&] {
        boardHidden = !game->CellPicture(0, 9)->visible && !game->CellPicture(4, 6)->visible;
        ballShown = game->CurrentBallPicture()->visible;
        EXPECT_EQ(game->PauseButton()->sourceX, 15);
        // Ten seconds of pause: the ball must not move.
        game->RunFor(10000, {.processInput = true, .animate = true});
        stood = drop->CurrentY() == yBefore;
        game->QueueStylusDown(kPauseX, kPauseY);
        game->QueueStylusUp(kPauseX, kPauseY);
    };
    TapNow(kPauseX, kPauseY);
    EXPECT_TRUE(boardHidden);
    EXPECT_TRUE(ballShown);
    EXPECT_TRUE(stood);
    EXPECT_FALSE(game->Paused());
    EXPECT_EQ(game->PauseButton()->sourceX, 0);
    EXPECT_TRUE(game->CellPicture(0, 9)->visible);
    EXPECT_TRUE(game->CellPicture(4, 6)->visible);
    host.RunFrames(5);
    EXPECT_GT(drop->CurrentY(), yBefore) << "the fall continues after the resume";
    EXPECT_FALSE(drop->IsDone());
}

TEST_F(GameSceneTest, SoundButtonTwiceRestoresSettingAndPictureAcrossALevel) {
    StartGame();
    TapNow(kSoundX, kSoundY);
    EXPECT_FALSE(session.soundOn);
    EXPECT_EQ(game->SoundButton()->sourceX, 15);
    // Complete the level: an almost empty board and the ball lands in column 2.
    SetUpBoard({"r1 b2 .. .. .."});
    game->SetCurrentBall(BallFromText("g3"));
    DropNow();
    host.Frame();  // the next level starts
    EXPECT_EQ(game->LevelNumber(), 2);
    TapNow(kSoundX, kSoundY);
    EXPECT_TRUE(session.soundOn);
    EXPECT_EQ(game->SoundButton()->sourceX, 0);
}

TEST_F(GameSceneTest, ExitDuringPauseLeavesForTheMenuUnrecordedAndTheNextGameStartsUnpaused) {
    StartGame();
    int32_t spritesAfterLoad = 0;
    game->onPause = [&] {
        game->QueueStylusDown(kExitX, kExitY);
        game->QueueStylusUp(kExitX, kExitY);
    };
    TapNow(kPauseX, kPauseY);
    EXPECT_TRUE(Leaving());
    EXPECT_EQ(PendingScene(), SceneIds::kMenu);
    host.Frame();
    EXPECT_EQ(SceneStack::CurrentScene(), menu);
    EXPECT_EQ(game->GetBoard().OccupiedCount(), 0);
    EXPECT_EQ(session.lastEntryIndex, -1);
    // Only the screen's own sprites are left: background, tubes, buttons, goal line, labels, lids.
    spritesAfterLoad = game->Sprites().Count();
    EXPECT_EQ(spritesAfterLoad, 12);

    host.Frame();  // the menu opens
    EXPECT_EQ(menu->activations, 1);
    SceneStack::SwitchTo(SceneIds::kGame);
    host.Frame();
    host.Frame();
    EXPECT_EQ(SceneStack::CurrentScene(), game);
    EXPECT_FALSE(game->Paused());
    EXPECT_EQ(game->PauseButton()->sourceX, 0);
    EXPECT_FALSE(game->LevelOver());
    EXPECT_EQ(game->LevelNumber(), 1);
}

// The test host, answering that the application is ending.
class QuittingHost : public FrameHost {
public:
    explicit QuittingHost(FrameHost* inner) : m_inner(inner) {}
    KitSurface* BackBuffer() override { return m_inner->BackBuffer(); }
    void PresentFrame() override { m_inner->PresentFrame(); }
    bool IsQuitting() const override { return true; }

private:
    FrameHost* m_inner;
};

// The test host, tapping the current scene once at a given presented frame.
class TappingHost : public FrameHost {
public:
    TappingHost(FrameHost* inner, int32_t atFrame, int32_t x, int32_t y)
        : m_inner(inner), m_atFrame(atFrame), m_x(x), m_y(y) {}
    KitSurface* BackBuffer() override { return m_inner->BackBuffer(); }
    void PresentFrame() override {
        if (++m_frames == m_atFrame) {
            SceneStack::CurrentScene()->QueueStylusDown(m_x, m_y);
            SceneStack::CurrentScene()->QueueStylusUp(m_x, m_y);
        }
        m_inner->PresentFrame();
    }

private:
    FrameHost* m_inner;
    int32_t m_frames = 0;
    int32_t m_atFrame, m_x, m_y;
};

TEST_F(GameSceneTest, TapEndsTheLevelMessageEarlyAndReachesNothing) {
    // Without a tap: twenty balls, the one-second message, then the throw.
    int32_t started = TestHost::Now();
    StartGame();
    int32_t untouched = ThrowTick() - started;
    TapNow(kExitX, kExitY);
    host.RunFrames(2);

    // A tap on the pause button a few frames into the message.
    TappingHost tapping(&host, 25, kPauseX, kPauseY);
    SetFrameHost(&tapping);
    started = TestHost::Now();
    StartGame();
    SetFrameHost(&host);
    EXPECT_LE(ThrowTick() - started, untouched - 900);
    EXPECT_FALSE(game->Paused()) << "the tap that ended the message is thrown away";
    host.RunFrames(2);
    EXPECT_FALSE(game->Paused());
}

TEST_F(GameSceneTest, ClosingTheWindowEndsThePauseLoop) {
    StartGame();
    QuittingHost quitting(&host);
    game->onPause = [&] { SetFrameHost(&quitting); };
    TapNow(kPauseX, kPauseY);  // would never return if the loop waited for a tap
    SetFrameHost(&host);
    EXPECT_TRUE(game->Paused());
}

}  // namespace
