// Games played with random input at random frames, recorded through the frame clock, then
// played back from their replay's bytes: the same score, levels, balls, score log and last board.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "GameSceneFixture.h"
#include "engine/scenes/FrameClock.h"
#include "engine/scenes/InputEvent.h"
#include "game/ReplayPlayback.h"
#include "platform/WindowMessages.h"
#include "replay/ReplayCodec.h"
#include "tournament/ScoreLog.h"
#include "tournament/TournamentList.h"
#include "tournament/TournamentRecord.h"

namespace {

constexpr uint32_t kCup = 77;

// The board's balls, one "colour.number" per cell in cell order, for readable failures.
std::vector<std::string> PictureOf(const Board& board) {
    std::vector<std::string> cells;
    for (int32_t column = 0; column < BoardGeometry::kColumns; ++column)
        for (int32_t row = 0; row < BoardGeometry::kRows; ++row) {
            const Ball& ball = board.Cell(column, row);
            cells.push_back(std::to_string(ball.colour) + "." + std::to_string(ball.number));
        }
    return cells;
}
constexpr uint32_t kCupSeed = 4321;

class ReplayExactnessTest : public GameSceneFixture {
protected:
    void SetUp() override {
        GameSceneFixture::SetUp();
        session.recordGames = true;
    }

    void StoreCup() {
        TournamentList list;
        list.Load(TournamentsPath());
        TournamentRecord record;
        record.id = kCup;
        record.player = u"Ann";
        record.start = LocalTimeSeconds() - 1000;
        record.seed = kCupSeed;
        list.AddOrUpdate(record);
        session.currentTournamentId = kCup;
    }

    // The window's road for input: held by the frame clock until the next frame, and recorded.
    static void Window(int32_t type, int32_t x, int32_t y = 0) { SceneStack::QueueInput(type, x, y); }
    static void Key(int32_t key) {
        Window(kInputKeyDown, key);
        Window(kInputKeyUp, key);
    }

    // A player at random: taps on the tubes (slides and drops), keys for tubes, pauses that last a
    // while, sound toggles, the F1 card. The player acts whenever the clock moves on a frame (the
    // clock gate, as the script player does), so also inside the game's own waits and its pause
    // loop. Plays until the game is over; false after `limit` frames.
    bool PlayAtRandom(uint32_t seed, int32_t limit = 60000) {
        std::mt19937 random(seed);
        auto chance = [&](int32_t in) {
            return static_cast<int32_t>(random() % static_cast<uint32_t>(in)) == 0;
        };
        int32_t pauseLeft = 0;
        SetClockGate([&](int32_t now, int32_t target) {
            (void)now;
            if (pauseLeft > 0) {
                if (--pauseLeft == 0) Key('P');
            } else if (chance(12)) {
                const int32_t x = 21 + 25 * static_cast<int32_t>(random() % 5);
                const int32_t y = 60 + static_cast<int32_t>(random() % 200);
                Window(kInputDown, x, y);
                if (chance(3)) Window(kInputMove, x + 3, y + 2);
                Window(kInputUp, x, y);
            } else if (chance(40)) {
                Key(chance(2) ? '1' + static_cast<int32_t>(random() % 5) : (chance(2) ? VK_LEFT : VK_RIGHT));
            } else if (chance(700)) {
                Key('P');
                pauseLeft = 5 + static_cast<int32_t>(random() % 80);
            } else if (chance(600)) {
                Key('M');
            } else if (chance(900)) {
                Key(VK_F1);
            }
            return target;
        });
        for (int32_t frame = 0; frame < limit && !game->GameOver(); ++frame) host.Frame();
        SetClockGate(nullptr);
        return game->GameOver();
    }
};

TEST_F(ReplayExactnessTest, RandomGamesPlayBackToTheSameEnd) {
    for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        const bool tournament = seed % 2 == 0;
        if (tournament) StoreCup();
        session.currentTournamentId = tournament ? static_cast<int32_t>(kCup) : 0;
        host.Push(SceneIds::kGame);
        host.Frame();
        ASSERT_EQ(FrameClock::Mode(), FrameClockMode::kRecording);
        ASSERT_TRUE(PlayAtRandom(seed));
        EXPECT_EQ(FrameClock::Mode(), FrameClockMode::kLive);
        const std::vector<uint8_t> bytes = game->ReplayBytes();
        const std::string log = tournament ? game->GetScoreLog()->Render().ToUtf8() : std::string();
        const Board board = game->GetBoard();
        const int32_t score = game->Score(), levels = game->LevelNumber(), balls = game->BallsThrown();
        ASSERT_FALSE(bytes.empty());
        host.Frame();  // the switch to the hall of fame
        SceneStack::DestroyAllScenes();

        Replay replay;
        std::string error;
        ASSERT_TRUE(ReplayCodec::Decode(bytes, {.programVersion = ReplayCodec::ProgramVersion()}, &replay,
                                        nullptr, &error))
            << error;
        EXPECT_EQ(replay.Header().tournamentId, tournament ? kCup : 0u);
        EXPECT_EQ(replay.Header().tournamentSeed, tournament ? kCupSeed : 0u);
        ReplayOutcome outcome;
        ASSERT_TRUE(ReplayPlayback::Play(replay, &outcome, &error)) << error;
        EXPECT_EQ(outcome.score, score);
        EXPECT_EQ(outcome.levels, levels);
        EXPECT_EQ(outcome.balls, balls);
        EXPECT_EQ(outcome.log, log);
        EXPECT_EQ(PictureOf(outcome.board), PictureOf(board));
        EXPECT_GT(balls, 10);
        SetUp();
    }
}

TEST_F(ReplayExactnessTest, AGameLeftWithTheExitButtonKeepsNoReplay) {
    host.Push(SceneIds::kGame);
    host.Frame();
    host.RunFrames(100);
    Key(VK_ESCAPE);  // asks whether to leave
    Key(VK_ESCAPE);  // and leaves
    host.RunFrames(3);
    EXPECT_EQ(FrameClock::Mode(), FrameClockMode::kLive);
    EXPECT_TRUE(game->ReplayBytes().empty());
    EXPECT_FALSE(game->GameOver());
}

TEST_F(ReplayExactnessTest, AReplayCutShortIsRefusedAsEndingBeforeTheGame) {
    host.Push(SceneIds::kGame);
    host.Frame();
    ASSERT_TRUE(PlayAtRandom(9));
    Replay replay;
    std::string error;
    ASSERT_TRUE(ReplayCodec::Decode(game->ReplayBytes(), {}, &replay, nullptr, &error)) << error;
    host.Frame();
    SceneStack::DestroyAllScenes();
    Replay cut(replay.Header());
    for (size_t i = 1; i < replay.FrameCount() / 2; ++i) {
        cut.AddFrame(replay.Frame(i).tick, replay.Frame(i).localTime);
        for (const ReplayInput& input : replay.InputsOf(i)) cut.AddInput(input);
    }
    ReplayOutcome outcome;
    EXPECT_FALSE(ReplayPlayback::Play(cut, &outcome, &error));
    EXPECT_NE(error.find("before the game does"), std::string::npos) << error;
    EXPECT_EQ(FrameClock::Mode(), FrameClockMode::kLive);
}

}  // namespace
