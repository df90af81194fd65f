// RecordGames: plays whole tournament games through the real game scene, with a simple player
// that looks one ball ahead, and prints each finished game as one line of the server check's
// fixture of real games (tests/server/check/RealGames.txt):
//   score TAB time in days (as the game sends it) TAB tournament start TAB tournament end TAB log
// Built on demand only (target record_check_games); run it and paste its output into the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "GameSceneFixture.h"
#include "base/Utf8.h"
#include "game/Board.h"
#include "platform/Clock.h"
#include "tournament/CurrentTournament.h"
#include "tournament/ScoreRecord.h"
#include "tournament/ScoreTable.h"
#include "tournament/TournamentList.h"
#include "tournament/TournamentRecord.h"

namespace {

using namespace BoardGeometry;

constexpr uint32_t kCup = 7;
constexpr int32_t kTourDays = 7;

class RecordGames : public GameSceneFixture {
protected:
    // A fresh tournament that started `ago` seconds before now, with player Ann and no scores.
    TournamentRecord StoreTournament(int32_t ago) {
        TournamentList list;
        list.Load(TournamentsPath());
        TournamentRecord record;
        record.id = kCup;
        record.player = u"Ann";
        record.start = LocalTimeSeconds() - ago;
        record.end = record.start + kTourDays * 86400;
        record.seed = 1234;
        TournamentRecord* stored = list.AddOrUpdate(record);
        ScoreTable table;
        table.Load(*stored);
        table.Clear();
        table.Release(false);
        return record;
    }

    // Points the landing of `ball` in `column` makes on a copy of the board (bursts, chains and
    // the empty-board bonus on top of `score`), or -1 when the column takes no ball.
    static int64_t Points(Board board, const Ball& ball, int32_t column, int64_t score) {
        if (!board.Cell(column, 0).IsEmpty()) return -1;
        board.Cell(column, board.LandingRow(column)) = ball;
        int64_t points = 0;
        board.ClearMarks();
        while (board.FindRuns() >= 3) {
            for (int32_t c = 0; c < kColumns; ++c) {
                for (int32_t r = 0; r < kRows; ++r) {
                    if (board.IsMarked(c, r)) points += 10 * (c + 1);
                }
            }
            board.ResetFallTargets();
            int32_t falls = board.ComputeFalls();
            board.ApplyFalls(falls > 0);
            if (board.OccupiedCount() == 0) points += (score + points) / 2;
            board.ClearMarks();
        }
        // Prefer low boards: every ball above the goal line costs a little.
        int64_t above = 0;
        for (int32_t c = 0; c < kColumns; ++c) {
            for (int32_t r = 0; r <= kGoalRow; ++r) above += board.Cell(c, r).IsEmpty() ? 0 : 1;
        }
        return points * 4 - above + 1000;
    }

    enum class Player { kLooksAhead, kLooksAheadAndPauses, kNeverTaps };

    // Plays one game to its end.
    void PlayOne(std::mt19937& random, int32_t ago, Player player) {
        TournamentRecord tour = StoreTournament(ago);
        session.currentTournamentId = kCup;
        StartGame();
        bool paused = player != Player::kLooksAheadAndPauses;
        while (PendingScene() != SceneIds::kHallOfFame) {
            if (player == Player::kNeverTaps || game->LevelOver() || !game->CurrentDrop() ||
                game->CurrentDrop()->IsDone()) {
                host.Frame();
                continue;
            }
            // Let the ball fall a while (a varying time, as a player takes), then slide it.
            int32_t thrown = game->CurrentDrop()->startTick;
            int32_t delay = 260 + static_cast<int32_t>(random() % 600);
            while (TestHost::Now() - thrown <= delay) host.Frame();
            if (!paused) {
                game->onPause = [&] {
                    game->QueueStylusDown(kPauseX, kPauseY);
                    game->QueueStylusUp(kPauseX, kPauseY);
                };
                TapNow(kPauseX, kPauseY);
                game->onPause = nullptr;
                paused = true;
            }
            DropAnimator* drop = game->CurrentDrop();
            int32_t from = game->ColumnX(drop->X());
            int64_t best = -2;
            int32_t bestColumn = -1;
            for (int32_t c = 0; c < kColumns; ++c) {
                if (!game->PathClear(drop->CurrentY(), from, kColumnX[c])) continue;
                int64_t value = Points(game->GetBoard(), game->CurrentBall(), c, game->Score());
                value = value < 0 ? value : value * 8 + static_cast<int64_t>(random() % 8);
                if (value > best) best = value, bestColumn = c;
            }
            if (bestColumn < 0) bestColumn = (from - kLeft) / kCellSize;
            int32_t y = drop->CurrentY() < kTop ? kTop + 2 : drop->CurrentY() + 5;
            TapNow(kColumnX[bestColumn] + 12, y);
            RunUntilLanded(1000);
        }
        // The stored record of the game.
        TournamentList list;
        list.Load(TournamentsPath());
        ScoreTable table;
        table.Load(*list.FindById(kCup));
        ASSERT_EQ(table.Count(), 1);
        const ScoreRecord* record = table.RecordAt(0);
        std::printf("%u\t%.6f\t%d\t%d\t%s\n", record->score, record->date / 86400.0, tour.start, tour.end,
                    Utf16ToUtf8(record->log.View()).c_str());
        host.RunFrames(2);
    }
};

TEST_F(RecordGames, PlayWholeGames) {
    std::mt19937 random(20261221);
    const int32_t agos[] = {60, 3600, 86400 + 17, 5 * 86400, 200000};
    for (int32_t i = 0; i < 5; ++i) {
        PlayOne(random, agos[i], i == 1 ? Player::kLooksAheadAndPauses : Player::kLooksAhead);
    }
    PlayOne(random, 600, Player::kNeverTaps);
}

}  // namespace
