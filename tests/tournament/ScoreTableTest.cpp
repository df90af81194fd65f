// Tests of ScoreTable: the sort order, saving within max records, loading logs, clearing.
#include <gtest/gtest.h>

#include <string>

#include "platform/RegistryTempHive.h"
#include "tournament/RegistryStore.h"
#include "tournament/ScoreRecord.h"
#include "tournament/ScoreTable.h"
#include "tournament/TournamentList.h"

namespace {

const WString kBase = u"Software\\ta-mon\\Quellorbit\\Tournaments";

RegistryStore At(const WString& path) {
    return RegistryStore(Registry::kCurrentUser, path);
}

ScoreRecord* Score(uint32_t points, const char16_t* name, const char16_t* log = u"") {
    ScoreRecord* record = new ScoreRecord;
    record->score = points;
    record->playerName = name;
    record->log = log;
    // Derives a date from the score so that a test can foretell it: 1200 points give 12000. The
    // remainder keeps it within int32_t even for 0x80000000 points, which give 836480.
    record->date = static_cast<int32_t>(points % 100000) * 10;
    return record;
}

// The index doubles as the count: subkeys are asked for from 0 on until one is missing. Nothing
// may be added or removed while it runs.
int32_t SubkeyCount(const RegistryStore& key) {
    WString name;
    int32_t count = 0;
    while (key.EnumSubkey(count, name)) ++count;
    return count;
}

class ScoreTableTest : public ::testing::Test {
protected:
    // The tournament is stored through a TournamentList because the score table needs values not
    // set here, such as the key path. The result is copied, since the list and its records end
    // with this function.
    void SetUp() override {
        TournamentList list;
        list.Load(kBase);
        TournamentRecord record;
        record.id = 17;
        record.title = u"Cup";
        record.player = u"Ann";
        record.start = 1000;
        record.seed = 99;
        m_tournament = *list.AddOrUpdate(record);
    }
    RegistryTempHive m_hive;
    TournamentRecord m_tournament;
};

}  // namespace

TEST_F(ScoreTableTest, InsertPutsNewScoresAboveEqualOnes) {
    ScoreTable table;
    table.Load(m_tournament);
    // The two pointers are kept because the records have equal scores, and only their identity
    // shows which one stands above the other.
    ScoreRecord* first50 = Score(50, u"first");
    ScoreRecord* second50 = Score(50, u"second");
    EXPECT_EQ(table.Insert(first50), 0);
    EXPECT_EQ(table.Insert(Score(80, u"eighty")), 0);
    // The table holds 80 and 50 at this point. The new 50 goes below the 80 but above the equal
    // 50, so its place is 1.
    EXPECT_EQ(table.Insert(second50), 1);
    EXPECT_EQ(table.Insert(Score(90, u"ninety")), 0);
    ASSERT_EQ(table.Count(), 4);
    EXPECT_EQ(table.RecordAt(0)->score, 90u);
    EXPECT_EQ(table.RecordAt(1)->score, 80u);
    EXPECT_EQ(table.RecordAt(2), second50);
    EXPECT_EQ(table.RecordAt(3), first50);
    EXPECT_EQ(table.RecordAt(4), nullptr);
    // Read as a signed number this score would be negative and would land at the bottom.
    EXPECT_EQ(table.Insert(Score(0x80000000u, u"huge")), 0) << "scores compare unsigned";
}

TEST_F(ScoreTableTest, EqualScoresKeepTheirStoredPlacesAcrossSaveAndLoad) {
    // The rank a game was stored at must still name that game after a reload: the name entry
    // after a new record edits the record at that rank.
    ScoreTable table;
    table.Load(m_tournament);
    table.Insert(Score(50, u"older"));
    table.Insert(Score(70, u"top"));
    EXPECT_EQ(table.Insert(Score(50, u"newer")), 1);
    table.Save();
    // If loading went by the rule of Insert, new above equal, "older" would end up above "newer".
    // A second such load would swap them back, so the order is checked in each round and not only
    // at the end.
    for (int round = 0; round < 3; ++round) {
        ScoreTable reloaded;
        reloaded.Load(m_tournament);
        ASSERT_EQ(reloaded.Count(), 3);
        EXPECT_EQ(reloaded.RecordAt(0)->playerName, WString(u"top"));
        EXPECT_EQ(reloaded.RecordAt(1)->playerName, WString(u"newer")) << "round " << round;
        EXPECT_EQ(reloaded.RecordAt(2)->playerName, WString(u"older")) << "round " << round;
        reloaded.Save();
    }
}

TEST_F(ScoreTableTest, SaveWritesAtMostMaxRecordsAndLoadReadsThemBack) {
    ScoreTable table;
    table.Load(m_tournament);
    // Scores 100 to 1200 go in, and the tournament keeps 10 records. The stored places 0 to 9
    // therefore hold 1200 down to 300, while 200 and 100 are dropped. Only the best game has a
    // log.
    for (uint32_t i = 1; i <= 12; ++i) table.Insert(Score(i * 100, u"p", i == 12 ? u"A15/22/A546/" : u""));
    table.Save();

    RegistryStore key = At(m_tournament.keyPath);
    EXPECT_EQ(SubkeyCount(key), 10);
    WString name;
    for (int32_t i = 0; key.EnumSubkey(i, name); ++i) {
        // The subkeys are named by rank in decimal. The loop checks the range and leaves open in
        // which order they are listed.
        int32_t place = std::stoi(std::string(name.ToUtf8()));
        EXPECT_TRUE(place >= 0 && place <= 9) << name.ToUtf8();
    }
    uint32_t score = 0, length = 99;
    WString log = u"x";
    EXPECT_TRUE(key.Child(u"0").ReadDword(u"SCORE", score));
    EXPECT_EQ(score, 1200u);
    EXPECT_TRUE(key.Child(u"9").ReadDword(u"SCORE", score));
    EXPECT_EQ(score, 300u);
    EXPECT_TRUE(key.Child(u"0").ReadDword(u"SCORE_LOG_LEN", length));
    // Counted in characters, not in the 24 bytes they take.
    EXPECT_EQ(length, 12u);
    // An empty log is stored as a length of 0 and an empty string.
    EXPECT_TRUE(key.Child(u"1").ReadDword(u"SCORE_LOG_LEN", length));
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(key.Child(u"1").ReadString(u"SCORE_LOG", log));
    EXPECT_EQ(log, WString());

    ScoreTable loaded;
    loaded.Load(m_tournament);
    ASSERT_EQ(loaded.Count(), 10);
    const ScoreRecord* best = loaded.RecordAt(0);
    EXPECT_EQ(best->score, 1200u);
    EXPECT_EQ(best->date, 12000);
    EXPECT_EQ(best->playerName, WString(u"p"));
    EXPECT_EQ(best->log, WString(u"A15/22/A546/"));
    // A loaded record knows the key it came from, here the tournament's path with its rank 0
    // added.
    EXPECT_EQ(best->keyPath, m_tournament.keyPath + WString(u"\\0"));
    EXPECT_EQ(loaded.Tournament().title, WString(u"Cup"));
    EXPECT_EQ(loaded.RecordAt(9)->score, 300u);
}

// "SCORE_LOG_LEN" is outside input: a log longer than it, or a length past all reason, loads
// as an empty log and the rest of the entry as stored.
TEST_F(ScoreTableTest, LogsThatDoNotMatchTheirLengthLoadEmpty) {
    const struct {
        uint32_t storedLength;
        const char16_t* expectedLog;
    } cases[] = {{12, u"A15/22/A546/"}, {11, u""}, {0, u""}, {50, u"A15/22/A546/"}, {0xFFFFFFFFu, u""}};
    for (const auto& c : cases) {
        // The entry is written by hand, since the case needs a length that disagrees with the log.
        // It is also left without a date, and loading accepts that.
        RegistryStore entry = At(m_tournament.keyPath).Child(u"0");
        entry.WriteString(u"PLAYER_NAME", u"Bo");
        entry.WriteDword(u"SCORE", 7);
        entry.WriteDword(u"SCORE_LOG_LEN", c.storedLength);
        entry.WriteString(u"SCORE_LOG", u"A15/22/A546/");
        ScoreTable table;
        table.Load(m_tournament);
        ASSERT_EQ(table.Count(), 1);
        // The stored length acts as an upper limit, not as an exact size: 50 still loads the 12
        // characters, while 11 and 0 are too small for them.
        EXPECT_EQ(table.RecordAt(0)->log, WString(c.expectedLog)) << c.storedLength;
        EXPECT_EQ(table.RecordAt(0)->score, 7u);
        EXPECT_EQ(table.RecordAt(0)->playerName, WString(u"Bo"));
    }
}

TEST_F(ScoreTableTest, ClearLeavesTheSevenValuesAndNoScores) {
    ScoreTable table;
    table.Load(m_tournament);
    for (uint32_t points : {10u, 20u, 30u}) table.Insert(Score(points, u"p"));
    table.Save();
    RegistryStore key = At(m_tournament.keyPath);
    ASSERT_EQ(SubkeyCount(key), 3);

    // Clear works on the stored scores only. The records in memory would be written again by a
    // later Save.
    table.Clear();
    EXPECT_EQ(table.Count(), 3) << "the records in memory stay";
    EXPECT_EQ(SubkeyCount(key), 0);
    TournamentList list;
    // Reading the list anew shows that the tournament's own values outlived the removal of the
    // scores below them.
    list.Load(kBase);
    ASSERT_EQ(list.Count(), 1);
    const TournamentRecord* back = list.RecordAt(0);
    EXPECT_EQ(back->id, 17u);
    EXPECT_EQ(back->title, WString(u"Cup"));
    EXPECT_EQ(back->player, WString(u"Ann"));
    EXPECT_EQ(back->start, 1000);
    EXPECT_EQ(back->seed, 99u);
    EXPECT_EQ(back->maxRecords, 10);
    ScoreTable reloaded;
    reloaded.Load(*back);
    EXPECT_EQ(reloaded.Count(), 0);
}

TEST_F(ScoreTableTest, ReleaseSavesOnlyWhenAsked) {
    {
        ScoreTable table;
        table.Load(m_tournament);
        table.Insert(Score(5, u"unsaved"));
        // Release empties the table in both cases; the argument decides only whether the records
        // are saved first.
        table.Release(false);
        EXPECT_EQ(table.Count(), 0);
    }
    {
        // No Release here: the table simply goes out of scope with an unsaved record in it.
        ScoreTable table;
        table.Load(m_tournament);
        table.Insert(Score(5, u"unsaved either"));
    }  // discarding never writes
    EXPECT_EQ(SubkeyCount(At(m_tournament.keyPath)), 0);

    ScoreTable table;
    table.Load(m_tournament);
    table.Insert(Score(6, u"saved"));
    table.Release(true);
    ScoreTable loaded;
    loaded.Load(m_tournament);
    ASSERT_EQ(loaded.Count(), 1);
    EXPECT_EQ(loaded.RecordAt(0)->playerName, WString(u"saved"));
}

// A record's replay is stored beside it, moves with it when a better game pushes it down, and
// a place whose new record has none keeps no old replay; the other values stay as they were.
TEST_F(ScoreTableTest, ReplaysMoveWithTheirRecordsAndLeaveWithThem) {
    // Contains a zero byte and 0xFF, so storing it as text or stopping at the first zero would not
    // give it back whole.
    const std::vector<uint8_t> replay = {'Q', 'O', 'R', 'P', 0, 1, 2, 0xFF};
    {
        ScoreTable table;
        table.Load(m_tournament);
        ScoreRecord* kept = Score(50, u"kept");
        kept->replay = replay;
        table.Insert(kept);
        ASSERT_EQ(table.Release(true), Registry::kOk);
    }
    {
        ScoreTable table;
        table.Load(m_tournament);
        ASSERT_EQ(table.RecordAt(0)->replay, replay);
        // The 90 takes place 0 and pushes the 50 with its replay to place 1. Saving then has to
        // write the replay at its new place and remove it from the old one.
        table.Insert(Score(90, u"better, without one"));
        ASSERT_EQ(table.Release(true), Registry::kOk);
    }
    ScoreTable table;
    table.Load(m_tournament);
    ASSERT_EQ(table.Count(), 2);
    EXPECT_TRUE(table.RecordAt(0)->replay.empty())
        << "the first place lost the replay of the game that left it";
    EXPECT_EQ(table.RecordAt(1)->replay, replay);
    EXPECT_EQ(table.RecordAt(1)->score, 50u);
    ASSERT_EQ(table.Clear(), Registry::kOk);
    // The records must be dropped without saving, as a save would put the cleared scores back.
    // After that the same table can load again.
    table.Release(false);
    table.Load(m_tournament);
    EXPECT_EQ(table.Count(), 0);
}
