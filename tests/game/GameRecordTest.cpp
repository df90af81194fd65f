// Tests of recording a lost game in the local and tournament tables, and of the tournament
// game's log.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "GameSceneFixture.h"
#include "game/GameScene.h"
#include "game/Session.h"
#include "platform/Clock.h"
#include "tournament/CurrentTournament.h"
#include "tournament/ScoreLog.h"
#include "tournament/ScoreRecord.h"
#include "tournament/ScoreTable.h"
#include "tournament/TournamentList.h"
#include "tournament/TournamentRecord.h"

namespace {

// A plain copy of a stored record. It owns its strings, so it stays valid after the table it was
// read from is gone.
struct Row {
    uint32_t score;
    std::u16string name;
    int32_t date;
    std::u16string log;
};

// Every test works through the stored tables: StoreTable prepares them, the game records into
// them, and Table reads the result back. Id 0 is the local table, and a non-zero
// session.currentTournamentId makes the game a tournament game.
class GameRecordTest : public GameSceneFixture {
protected:
    static constexpr uint32_t kCup = 7;

    // The stored table of a tournament, as the registry holds it.
    std::vector<Row> Table(uint32_t id, TournamentRecord* copy = nullptr) {
        // The list and table are loaded afresh on each call, so a test sees what the game really
        // stored and not what it still holds in memory.
        TournamentList list;
        list.Load(TournamentsPath());
        TournamentRecord* tournament = list.FindById(id);
        // An unknown id gives no rows and leaves *copy as it was, so an empty result alone does
        // not prove that the tournament exists.
        if (!tournament) return {};
        if (copy) *copy = *tournament;
        ScoreTable table;
        table.Load(*tournament);
        std::vector<Row> rows;
        for (int32_t i = 0; i < table.Count(); ++i) {
            const ScoreRecord* r = table.RecordAt(i);
            rows.push_back(
                {r->score, std::u16string(r->playerName.View()), r->date, std::u16string(r->log.View())});
        }
        return rows;
    }

    // Replaces the stored table of a tournament (creating the tournament when needed).
    void StoreTable(uint32_t id, const char16_t* player, int32_t start, const std::vector<Row>& rows) {
        // The list has to outlive the table work below, which uses the record pointer that
        // AddOrUpdate returns.
        TournamentList list;
        list.Load(TournamentsPath());
        TournamentRecord record;
        record.id = id;
        record.player = player;
        record.start = start;
        record.seed = 1234;
        TournamentRecord* stored = list.AddOrUpdate(record);
        ScoreTable table;
        table.Load(*stored);
        // Old rows are dropped before the new ones go in. Tests that store a table on every round
        // of a loop rely on this, as they check the exact number of rows afterwards.
        table.Clear();
        table.Release(false);
        table.Load(*stored);
        // The rows need not come in score order: a test below passes 250 before 400 and reads 400
        // back first.
        for (const Row& row : rows) {
            auto* r = new ScoreRecord();
            r->score = row.score;
            r->playerName = WString(row.name);
            r->date = row.date;
            r->log = WString(row.log);
            table.Insert(r);
        }
        // Without the save the game would not see these rows, since it works from the stored table
        // and not from this local object.
        table.Save();
    }

    // The name "Old" differs from the local player's "Player", so a test can tell the new record
    // from a stored one with the same score.
    std::vector<Row> Scores(std::initializer_list<uint32_t> scores) {
        std::vector<Row> rows;
        for (uint32_t s : scores) rows.push_back({s, u"Old", 100, u""});
        return rows;
    }
};

// No table is stored beforehand, so the game itself has to create the local one, with its default
// player name and limit of ten records.
TEST_F(GameRecordTest, FirstGameOnANewDeviceCreatesTheLocalTableWithPlayer) {
    StartGame();
    game->SetScore(120);
    EXPECT_TRUE(game->RecordGame());
    EXPECT_TRUE(session.lastGameTopSeven);
    EXPECT_EQ(session.lastEntryIndex, 0);

    TournamentRecord local;
    std::vector<Row> rows = Table(0, &local);
    EXPECT_EQ(local.player, WString(u"Player"));
    EXPECT_EQ(local.maxRecords, 10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].score, 120u);
    EXPECT_EQ(rows[0].name, u"Player");
    // Dates are stored relative to the tournament's start. With a start of 0 that is the local
    // time itself, and two seconds are allowed for the clock moving on.
    EXPECT_NEAR(rows[0].date, LocalTimeSeconds(), 2) << "the local table's start is 0";
    EXPECT_EQ(rows[0].log, u"");
}

// The rank is the index the new score takes, and ranks 0 to 6 set the flag. An equal score goes
// ahead of the stored one: 400 takes rank 6, while 350 comes after the stored 400 at rank 7.
TEST_F(GameRecordTest, LocalRankDecidesTheTopSevenFlag) {
    struct Case {
        const char* name;
        uint32_t score;
        int32_t rank;
        bool topSeven;
    };
    // Ten stored scores 1000, 900, ... 100; the seventh best is 400.
    for (const Case& c : {Case{"BelowAllTen", 50, 10, false}, Case{"EqualToTheSeventh", 400, 6, true},
                          Case{"Best", 5000, 0, true}, Case{"Eighth", 350, 7, false}}) {
        SCOPED_TRACE(c.name);
        // Stored anew on each round, so the record of the round before does not shift the ranks.
        StoreTable(0, u"Player", 0, Scores({1000, 900, 800, 700, 600, 500, 400, 300, 200, 100}));
        StartGame();
        game->SetScore(static_cast<int32_t>(c.score));
        EXPECT_EQ(game->RecordGame(), c.topSeven);
        EXPECT_EQ(session.lastGameTopSeven, c.topSeven);
        EXPECT_EQ(session.lastEntryIndex, c.rank);
        std::vector<Row> rows = Table(0);
        ASSERT_EQ(rows.size(), 10u) << "the registry keeps the best ten";
        // Rank 10 means the score fell off the end of a full table. For any lower rank the new
        // record pushes out the stored 100.
        if (c.rank < 10) {
            EXPECT_EQ(rows[c.rank].score, c.score);
            int32_t players = 0;
            // Score and name are both compared, because the table may also hold an "Old" row with
            // 400.
            for (const Row& row : rows) players += row.name == u"Player" && row.score == c.score;
            EXPECT_EQ(players, 1);
        } else {
            EXPECT_EQ(rows.back().score, 100u) << "the old ten stay";
        }
        // Leaves this round's game and gives the scene change two frames to finish before
        // StartGame runs again.
        TapNow(kExitX, kExitY);
        host.RunFrames(2);
    }
}

TEST_F(GameRecordTest, LostGameWithScoreZeroIsStoredAndGoesToTheHallOfFame) {
    StoreTable(0, u"Player", 0, Scores({300, 200, 100}));
    StartGame();
    // EndLevel(false) records the game by itself, with no call of RecordGame. The score was never
    // set, so 0 goes in after 300, 200 and 100 at index 3 and still counts as top seven.
    game->EndLevel(false);
    EXPECT_EQ(PendingScene(), SceneIds::kHallOfFame);
    EXPECT_TRUE(session.lastGameTopSeven);
    EXPECT_EQ(session.lastEntryIndex, 3);
    std::vector<Row> rows = Table(0);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3].score, 0u);
}

// Ann starts each round with 250. A game of 300 replaces her record and 200 leaves it alone. An
// equal 250 also replaces it, which shows only in the new date and log.
TEST_F(GameRecordTest, TournamentKeepsOnePlayerRecordWithTheBestGame) {
    struct Case {
        uint32_t score;
        uint32_t stored;
        bool replaced;
    };
    session.currentTournamentId = kCup;
    for (const Case& c : {Case{300, 300, true}, Case{200, 250, false}, Case{250, 250, true}}) {
        SCOPED_TRACE(c.score);
        // A start 1000 seconds back makes the new date about 1000, which cannot be mistaken for
        // the stored 5.
        const int32_t start = LocalTimeSeconds() - 1000;
        StoreTable(kCup, u"Ann", start, {{250, u"Ann", 5, u"A10/"}, {400, u"Bob", 6, u"A11/"}});
        StartGame();
        game->SetScore(static_cast<int32_t>(c.score));
        const int32_t date = LocalTimeSeconds() - start;
        ASSERT_NE(game->GetScoreLog(), nullptr);
        // The return value, the flag and the entry index speak of the local table only, so a
        // tournament game gives false, false and -1 even when it improves the player's record.
        EXPECT_FALSE(game->RecordGame());
        EXPECT_FALSE(session.lastGameTopSeven);
        EXPECT_EQ(session.lastEntryIndex, -1);

        std::vector<Row> rows = Table(kCup);
        ASSERT_EQ(rows.size(), 2u) << "no second record for the same player";
        EXPECT_EQ(rows[0].name, u"Bob");
        EXPECT_EQ(rows[0].score, 400u);
        EXPECT_EQ(rows[0].date, 6);
        EXPECT_EQ(rows[0].log, u"A11/");
        EXPECT_EQ(rows[1].name, u"Ann");
        EXPECT_EQ(rows[1].score, c.stored);
        if (c.replaced) {
            EXPECT_EQ(rows[1].date, date) << "seconds since the tournament's start";
            EXPECT_EQ(rows[1].log, std::u16string(game->GetScoreLog()->Render().View()));
        } else {
            // A weaker game must leave the whole record alone, so the date and log still belong to
            // the game that made the score.
            EXPECT_EQ(rows[1].date, 5);
            EXPECT_EQ(rows[1].log, u"A10/");
        }
        TapNow(kExitX, kExitY);
        host.RunFrames(2);
    }
}

TEST_F(GameRecordTest, TournamentBestScoreStartsAtItsOwnTableAndNewPlayersAreAdded) {
    // The two tables get different bests, 5000 and none, so the test shows which one the game
    // reads.
    StoreTable(0, u"Player", 0, Scores({5000}));
    StoreTable(kCup, u"Ann", 0, {});
    StartGame();
    EXPECT_EQ(game->BestScore(), 5000);
    TapNow(kExitX, kExitY);
    host.RunFrames(2);

    session.currentTournamentId = kCup;
    StartGame();
    EXPECT_EQ(game->BestScore(), 0) << "an empty tournament table";
    game->SetScore(90);
    game->RecordGame();
    std::vector<Row> rows = Table(kCup);
    ASSERT_EQ(rows.size(), 1u);
    // The table was empty, so the name can only come from the tournament's own player field.
    EXPECT_EQ(rows[0].name, u"Ann");
    EXPECT_EQ(rows[0].score, 90u);
}

TEST_F(GameRecordTest, TournamentLogFollowsTheGameAndTheGameNeverOpensTheNewRecordScreen) {
    StoreTable(kCup, u"Ann", LocalTimeSeconds() - 50, {});
    session.currentTournamentId = kCup;
    StartGame();
    // The seed stored by StoreTable is 1234, and the tick part adds 0 to 15999.
    EXPECT_GE(game->EffectsSeed(), 1234u);
    EXPECT_LT(game->EffectsSeed(), 1234u + 16000u) << "tick count mod 16000 plus the tournament's seed";

    TapNow(40, 200);  // column 1
    TapNow(10, 200);  // column 0
    // Set before the pause tap, because the hook runs while the game pauses. The tap it queues
    // ends the pause, which puts kResume right after kPause in the log.
    game->onPause = [&] {
        game->QueueStylusDown(kPauseX, kPauseY);
        game->QueueStylusUp(kPauseX, kPauseY);
    };
    TapNow(kPauseX, kPauseY);
    game->SetScore(500);
    game->EndLevel(false);
    EXPECT_EQ(PendingScene(), SceneIds::kHallOfFame);

    ScoreLog* log = game->GetScoreLog();
    ASSERT_NE(log, nullptr);
    std::vector<int32_t> codes;
    for (int32_t i = 0; i < log->Count(); ++i) codes.push_back(log->EntryAt(i).code);
    // A tap is logged as the x of its column, not as the point touched: 40 lies in column 1 and
    // gives 34, 10 lies in column 0 and gives 9.
    const std::vector<int32_t> expected = {ScoreLog::kLevelStart, ScoreLog::kSeed,    34, 9, ScoreLog::kPause,
                                           ScoreLog::kResume,     ScoreLog::kLevelEnd};
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(log->EntryAt(1).value, static_cast<int32_t>(game->EffectsSeed()));
    // Level start in seconds from the tournament's start (which was 50 s before the game).
    EXPECT_GE(log->EntryAt(0).value, 50);
    // The five spare seconds allow for the time the test itself takes.
    EXPECT_LE(log->EntryAt(0).value, 55);

    std::vector<Row> rows = Table(kCup);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].log, std::u16string(log->Render().View()));
}

TEST_F(GameRecordTest, ATournamentThatHasNotStartedIsNotPlayedButShowsItsStart) {
    std::tm start{};
    // tm_year counts from 1900 and tm_mon from 0, so this is 4 March 2037, 05:06. The message
    // shows it as month/day/year without leading zeros. The date still fits the 32-bit start
    // field, which ends in January 2038.
    start.tm_year = 137, start.tm_mon = 2, start.tm_mday = 4, start.tm_hour = 5, start.tm_min = 6;
    // Lets mktime work out whether daylight saving time applies on that day.
    start.tm_isdst = -1;
    StoreTable(kCup, u"Ann", static_cast<int32_t>(std::mktime(&start)), {{250, u"Ann", -500, u"A10/"}});
    session.currentTournamentId = kCup;
    host.Push(SceneIds::kGame);
    host.Frame();
    EXPECT_EQ(game->messages, std::vector<std::string>({"Starts 3/4/2037 5:6"}));
    EXPECT_EQ(PendingScene(), SceneIds::kTournaments);
    // No level, no ball, no log; after the switch nothing was stored.
    EXPECT_TRUE(game->LevelOver());
    // The game stops before it builds a level, so the drop and the log must be null here.
    EXPECT_EQ(game->CurrentDrop(), nullptr);
    EXPECT_EQ(game->GetScoreLog(), nullptr);
    host.RunFrames(2);
    EXPECT_EQ(tournaments->activations, 1);
    EXPECT_EQ(Table(kCup).size(), 1u);
    EXPECT_EQ(Table(kCup)[0].log, u"A10/");

    // From its start on, the tournament is played.
    StoreTable(kCup, u"Ann", LocalTimeSeconds(), {});
    // The game object keeps its messages from one visit to the next, so the earlier "Starts" text
    // has to go before the comparison. A start equal to the current second already counts as
    // started.
    game->messages.clear();
    StartGame();
    EXPECT_EQ(game->messages, std::vector<std::string>({"Level 1"}));
    EXPECT_NE(game->GetScoreLog(), nullptr);
}

}  // namespace
