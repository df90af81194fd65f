// Tests of points, bonuses, the ball stock and the end of a level, driven through the scene.
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "GameSceneFixture.h"
#include "game/Board.h"
#include "game/GameScene.h"
#include "game/Session.h"

namespace {

using namespace BoardGeometry;

using GameScoringTest = GameSceneFixture;

// The screen's own sprites (background, tubes, three buttons, goal line, five labels, lids) and
// the level's creature.
constexpr int32_t kFixedSprites = 13;

struct PointsCase {
    const char* name;
    std::vector<const char*> rows;
    const char* ball;
    int32_t tapX;  // column to slide the ball to, or 0 for none
    int32_t score;
};

void PrintTo(const PointsCase& c, std::ostream* os) {
    *os << c.name;
}

class PointsTest : public GameSceneFixture, public ::testing::WithParamInterface<PointsCase> {};

TEST_P(PointsTest, BurstBallsScoreTenTimesTheirColumnNumber) {
    const PointsCase& t = GetParam();
    StartGame();
    SetUpBoard(t.rows);
    game->SetCurrentBall(BallFromText(t.ball));
    if (t.tapX) {
        host.RunFrames(13);
        TapNow(t.tapX, 200);
        ASSERT_NE(RunUntilLanded(100), -1);
    } else {
        DropNow();
    }
    EXPECT_EQ(game->Score(), t.score);
    EXPECT_EQ(game->BestScore(), t.score) << "the best score follows the score";
    EXPECT_FALSE(game->LevelOver()) << "a ball above the goal line keeps the level going";
}

const PointsCase kPointsCases[] = {
    {"LineInColumnsZeroToTwo",
     {".. .. .. .. y1", ".. .. .. .. b2", ".. .. .. .. g1", "r1 r2 .. .. p2"},
     "r3",
     0,
     60},
    {"VerticalLineInColumnFour",
     {"b1 .. .. .. ..", "p2 .. .. .. ..", "y1 .. .. .. g1", "p4 .. .. .. g2"},
     "g3",
     120,
     150},
    {"LineOfFiveAcrossTheBoard",
     {"p2 .. .. .. ..", "y4 .. .. .. ..", "g3 .. .. .. ..", "b2 .. .. .. ..", "r1 r2 .. r4 r1"},
     "r3",
     0,
     150},
};

INSTANTIATE_TEST_SUITE_P(Lines, PointsTest, ::testing::ValuesIn(kPointsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameScoringTest, BurstBallsLeaveTheScreenWithEveryEffectSetting) {
    struct Effects {
        bool burst, hide;
    };
    // Neither set can only come from stored settings; the ball must still go.
    for (Effects effects : {Effects{true, false}, Effects{false, true}, Effects{false, false}}) {
        SCOPED_TRACE(std::to_string(effects.burst) + std::to_string(effects.hide));
        session.burstEffect = effects.burst;
        session.hideEffect = effects.hide;
        StartGame();
        SetUpBoard({".. .. .. .. y1", ".. .. .. .. b2", ".. .. .. .. g1", "r1 r2 .. .. p2"});
        game->SetCurrentBall(BallFromText("r3"));
        DropNow();
        host.RunFrames(20);  // the effects run out
        for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(game->CellPicture(c, 9), nullptr) << c;
        // The four balls of column 4, the falling ball and the preview; no piece, label or
        // picture of a burst ball is left.
        EXPECT_EQ(game->Sprites().Count(), kFixedSprites + 4 + 2);
        TapNow(kExitX, kExitY);
        host.RunFrames(2);
    }
}

TEST_F(GameScoringTest, EmptyBoardBonusIsHalfTheScoreAndTheLevelBonusFollowsItsFlight) {
    StartGame();
    game->SetScore(241);
    SetUpBoard({"r1 r2 .. .. .."});
    game->SetCurrentBall(BallFromText("r3"));
    DropNow();
    EXPECT_EQ(game->Score(), 451) << "301 after the burst, plus 150";
    EXPECT_TRUE(game->LevelOver());
    host.Frame();  // the bubble arrives while level 2 starts
    EXPECT_EQ(game->Score(), 501);
    EXPECT_EQ(game->LevelNumber(), 2);
}

// The burst empties the board and completes the level: burst points, the empty-board bonus,
// then the level bonus when its bubble reaches the score. The best-score label must show the
// score after each of them, the level bonus included, and the score stops at its upper limit.
TEST_F(GameScoringTest, BestScoreLabelFollowsTheLevelBonusAndTheScoreStopsAtItsLimit) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    struct Case {
        const char* name;
        int32_t score;       // before the burst
        int32_t emptied;     // after the burst and the empty-board bonus
        int32_t finalScore;  // after the level bonus
    };
    for (const Case& c : {Case{"FromZero", 0, 90, 140}, Case{"NearTheLimit", kMax - 70, kMax, kMax}}) {
        SCOPED_TRACE(c.name);
        StartGame();
        if (c.score) game->SetScore(c.score);
        SetUpBoard({"r1 r2 .. .. .."});
        game->SetCurrentBall(BallFromText("r3"));
        DropNow();
        EXPECT_EQ(game->Score(), c.emptied);
        EXPECT_EQ(game->BestScore(), c.emptied);
        ASSERT_TRUE(game->LevelOver());
        host.Frame();  // the bubble arrives while level 2 starts
        ASSERT_EQ(game->LevelNumber(), 2);
        EXPECT_EQ(game->Score(), c.finalScore);
        EXPECT_EQ(game->BestScore(), c.finalScore) << "the best score shows the score at once";
        TapNow(kExitX, kExitY);
        host.RunFrames(2);
    }
}

TEST_F(GameScoringTest, CompletedLevelsAddFiftyPerLevelAndThreeBallsAfterTheFlight) {
    StartGame();
    int32_t score = 0, remaining = 100;
    for (int32_t level = 1; level <= 3; ++level) {
        SCOPED_TRACE(level);
        SetUpBoard({"r1 b2 .. .. .."});
        game->SetCurrentBall(BallFromText("g3"));
        int32_t remainingBefore = game->Remaining();
        DropNow();
        EXPECT_TRUE(game->LevelOver());
        EXPECT_EQ(game->Score(), score) << "nothing is added before the bubbles arrive";
        EXPECT_EQ(game->Remaining(), remainingBefore);
        host.Frame();  // flights end; the next level starts
        score += 50 * level;
        remaining = remainingBefore + 3;
        EXPECT_EQ(game->Score(), score);
        EXPECT_EQ(game->Remaining(), remaining);
        EXPECT_EQ(game->LevelNumber(), level + 1);
        EXPECT_EQ(game->GetBoard().OccupiedCount(), 3 + 15) << "15 new balls on top of the three left";
    }
    EXPECT_EQ(score, 300);
}

TEST_F(GameScoringTest, LastBallOfTheStockEndsTheGameWhenItLands) {
    StartGame();
    // Two balls that form no line on the level's board, landing at (2, 5) and then (2, 4).
    Board probe = game->GetBoard();
    Ball first = kNoBall, second = kNoBall;
    for (int32_t i = 0; i < 20 && second.IsEmpty(); ++i) {
        for (int32_t j = 0; j < 20 && second.IsEmpty(); ++j) {
            probe.Cell(2, 5) = Ball{i % 5, i / 5};
            probe.Cell(2, 4) = Ball{j % 5, j / 5};
            if (probe.FindRuns() == 0) {
                first = probe.Cell(2, 5);
                second = probe.Cell(2, 4);
            }
            probe.ClearMarks();
        }
    }
    ASSERT_FALSE(second.IsEmpty());
    game->SetRemaining(1);
    game->SetCurrentBall(first);
    game->SetNextBall(second);

    DropNow();
    EXPECT_EQ(game->Remaining(), 0) << "the ball thrown after the landing used the last one";
    EXPECT_FALSE(Leaving());
    EXPECT_EQ(game->CurrentBall(), second);
    DropNow();
    EXPECT_EQ(game->Remaining(), 0) << "the counter never goes below 0";
    EXPECT_TRUE(Leaving());
}

// Rows of a board picture: `full` full rows at the bottom, the rest empty.
std::vector<const char*> FullRows(int32_t full) {
    static const char* const kRows[] = {"p1 r2 b3 g4 y1", "r3 b4 g1 y2 p3", "b1 g2 y3 p4 r1",
                                        "g3 y4 p1 r2 b3", "y1 p2 r3 b4 g1"};
    std::vector<const char*> rows(10 - full, ".. .. .. .. ..");
    for (int32_t i = 0; i < full; ++i) rows.push_back(kRows[i % 5]);
    return rows;
}

enum class Outcome { kGoesOn, kComplete, kGameOver };

struct EndCase {
    const char* name;
    std::vector<const char*> rows;
    int32_t remaining;
    int32_t score;
    Outcome outcome;
    int32_t nextScene;  // after a game over
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<const char*> Column(int32_t column, int32_t height) {
    std::vector<const char*> rows(10, ".. .. .. .. ..");
    static const char* const kCells[5][2] = {{"p1 .. .. .. ..", "r2 .. .. .. .."},
                                             {".. p1 .. .. ..", ".. r2 .. .. .."},
                                             {".. .. p1 .. ..", ".. .. r2 .. .."},
                                             {".. .. .. p1 ..", ".. .. .. r2 .."},
                                             {".. .. .. .. p1", ".. .. .. .. r2"}};
    for (int32_t r = 10 - height; r < 10; ++r) rows[r] = kCells[column][r % 2];
    return rows;
}

std::vector<const char*> WithBall(std::vector<const char*> rows, int32_t row, const char* line) {
    rows[row] = line;
    return rows;
}

class CheckLevelEndTest : public GameSceneFixture, public ::testing::WithParamInterface<EndCase> {};

TEST_P(CheckLevelEndTest, DecidesByTheTopRowAndTheGoalLine) {
    const EndCase& t = GetParam();
    StartGame();
    SetUpBoard(t.rows);
    game->SetRemaining(t.remaining);
    game->SetScore(t.score);
    game->CheckLevelEnd();
    switch (t.outcome) {
        case Outcome::kGoesOn:
            EXPECT_FALSE(game->LevelOver());
            EXPECT_FALSE(Leaving());
            break;
        case Outcome::kComplete:
            EXPECT_TRUE(game->LevelOver());
            EXPECT_EQ(game->LevelIndex(), 1);
            EXPECT_FALSE(Leaving());
            break;
        case Outcome::kGameOver:
            EXPECT_TRUE(game->LevelOver());
            EXPECT_EQ(game->LevelIndex(), 0) << "no level bonus after a lost game";
            EXPECT_TRUE(Leaving());
            EXPECT_EQ(PendingScene(), t.nextScene);
            break;
    }
}

const EndCase kEndCases[] = {
    {"FiveTopCellsOccupied", FullRows(10), 50, 0, Outcome::kGameOver, SceneIds::kHallOfFame},
    {"TopOfTheLaunchColumn", Column(2, 10), 50, 0, Outcome::kGameOver, SceneIds::kHallOfFame},
    {"LostWithPointsGoesToTheNewRecordScreen", Column(2, 10), 50, 120, Outcome::kGameOver,
     SceneIds::kNewRecord},
    {"ColumnZeroFullOthersClear", Column(0, 10), 50, 0, Outcome::kComplete, 0},
    {"RowsSevenToNineFull", FullRows(3), 50, 0, Outcome::kComplete, 0},
    {"RowsSevenToNineFullWithoutBallsLeft", FullRows(3), 0, 0, Outcome::kComplete, 0},
    {"OneBallInRowSix", WithBall(FullRows(3), 6, ".. .. .. b2 .."), 50, 0, Outcome::kGoesOn, 0},
    {"OneBallInRowSixWithoutBallsLeft", WithBall(FullRows(3), 6, ".. .. .. b2 .."), 0, 0, Outcome::kGameOver,
     SceneIds::kHallOfFame},
};

INSTANTIATE_TEST_SUITE_P(Boards, CheckLevelEndTest, ::testing::ValuesIn(kEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
