// Tests of TournamentList and ResolveCurrentTournament over a hive of the test's own.
#include <gtest/gtest.h>

#include "platform/RegistryTempHive.h"
#include "tournament/CurrentTournament.h"
#include "tournament/RegistryStore.h"
#include "tournament/TournamentList.h"
#include "tournament/TournamentRecord.h"

namespace {

// Spelled out as a literal so that PathsComeFromTheGameKey compares TournamentsPath() with a value
// that does not come from the same code.
const WString kBase = u"Software\\ta-mon\\Quellorbit\\Tournaments";

// Gives the tests direct access to single values and subkeys, so they can plant or check data
// without going through TournamentList.
RegistryStore At(const WString& path) {
    return RegistryStore(Registry::kCurrentUser, path);
}

// Leaves keyPath unset, because the tests expect AddOrUpdate to derive it from the id. The end of
// -1 and a seed with its top bit set show whether signed and unsigned fields both survive the trip
// through the store.
TournamentRecord Tournament(uint32_t id, const char16_t* title) {
    TournamentRecord record;
    record.id = id;
    record.title = title;
    record.player = u"Ann";
    record.start = 1767225600;
    record.end = -1;
    record.seed = 0xDEADBEEF;
    record.maxRecords = 10;
    return record;
}

// gtest builds a new fixture object for each TEST_F, so a test starts with its own hive and a
// current id of 0 and cannot see keys written by another test.
class TournamentListTest : public ::testing::Test {
protected:
    RegistryTempHive m_hive;
    // The current tournament id that ResolveCurrentTournament reads and may set back.
    int32_t m_currentId = 0;
};

}  // namespace

TEST_F(TournamentListTest, PathsComeFromTheGameKey) {
    EXPECT_EQ(GameKeyPath(), WString(u"Software\\ta-mon\\Quellorbit"));
    EXPECT_EQ(TournamentsPath(), kBase);
}

TEST_F(TournamentListTest, AddOrUpdateWritesTheSevenValuesAndLoadReadsThemBack) {
    TournamentList list;
    list.Load(kBase);
    EXPECT_EQ(list.Count(), 0) << "no Tournaments key: an empty list";

    // The id lies above the int32_t maximum of 2147483647. Formatted as signed it would name the
    // key "-1294967296", which the keyPath check below would catch.
    TournamentRecord mine = Tournament(3000000000u, u"Winter Cup");
    TournamentRecord* entry = list.AddOrUpdate(mine);
    EXPECT_EQ(entry->keyPath, kBase + WString(u"\\3000000000")) << "ids are unsigned decimal";
    list.AddOrUpdate(Tournament(5, u"Spring"));
    mine.title = u"Winter Cup II";
    // Comparing pointers also checks that the first entry kept its address while id 5 was added,
    // so a caller may hold the returned pointer across a later AddOrUpdate.
    EXPECT_EQ(list.AddOrUpdate(mine), entry) << "same id: the entry is updated, not added";
    EXPECT_EQ(list.Count(), 2);

    // A second list has nothing in memory, so whatever it returns must have been written to the
    // hive by AddOrUpdate.
    TournamentList loaded;
    loaded.Load(kBase);
    ASSERT_EQ(loaded.Count(), 2);
    const TournamentRecord* back = loaded.RecordAt(0);  // "3000000000" enumerates before "5"
    EXPECT_EQ(back->id, 3000000000u);
    EXPECT_EQ(back->title, WString(u"Winter Cup II"));
    EXPECT_EQ(back->player, WString(u"Ann"));
    EXPECT_EQ(back->keyPath, kBase + WString(u"\\3000000000"));
    EXPECT_EQ(back->start, 1767225600);
    EXPECT_EQ(back->end, -1);
    EXPECT_EQ(back->seed, 0xDEADBEEFu);
    EXPECT_EQ(back->maxRecords, 10);
    EXPECT_EQ(loaded.FindById(5), loaded.RecordAt(1));
    EXPECT_EQ(loaded.FindById(6), nullptr);
    // With two entries the valid indices are 0 and 1. An index of 2 is the first one past the end
    // and -1 the first one before the start, and both must give null.
    EXPECT_EQ(loaded.RecordAt(2), nullptr);
    EXPECT_EQ(loaded.RecordAt(-1), nullptr);
}

TEST_F(TournamentListTest, MissingValuesKeepTheDefaults) {
    // Only the id is written, so maxRecords and player can come from nowhere but the defaults of
    // the record.
    At(kBase + WString(u"\\9")).WriteDword(u"TOURNAMENT_ID", 9);
    TournamentList list;
    list.Load(kBase);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.RecordAt(0)->maxRecords, 10);
    EXPECT_EQ(list.RecordAt(0)->player, WString());
    EXPECT_EQ(list.RecordAt(0)->id, 9u);
}

TEST_F(TournamentListTest, RemoveAtDeletesTheTreeAndIgnoresIndicesOutside) {
    TournamentList list;
    list.Load(kBase);
    list.AddOrUpdate(Tournament(1, u"One"));
    list.AddOrUpdate(Tournament(2, u"Two"));
    // Plants a score subkey below tournament 1, so that removal has to delete a key which has
    // children and not just a key with values.
    At(kBase + WString(u"\\1\\0")).WriteDword(u"SCORE", 10);

    // The index 2 equals the count, the closest invalid index above the range, so an off-by-one
    // bound check would show here.
    for (int32_t outside : {2, -1, 100}) list.RemoveAt(outside);
    EXPECT_EQ(list.Count(), 2);
    list.RemoveAt(0);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.RecordAt(0)->id, 2u);

    // Loading afresh proves that the removal reached the hive. A removal in memory alone would
    // bring id 1 back.
    TournamentList loaded;
    loaded.Load(kBase);
    ASSERT_EQ(loaded.Count(), 1);
    EXPECT_EQ(loaded.RecordAt(0)->id, 2u);
    WString name;
    EXPECT_FALSE(At(kBase + WString(u"\\1")).EnumSubkey(0, name)) << "scores went with the tournament";
}

TEST_F(TournamentListTest, ResolveCreatesTheLocalTableWhenThereIsNone) {
    // Any id missing from the empty list would do, but it must not be 0, or the check that the id
    // is set back to 0 would prove nothing.
    m_currentId = 42;
    TournamentList list;
    list.Load(kBase);
    TournamentRecord* local = ResolveCurrentTournament(list, m_currentId);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(m_currentId, 0);
    EXPECT_EQ(local->id, 0u);
    EXPECT_EQ(local->player, WString(u"Player"));
    EXPECT_EQ(local->maxRecords, 10);
    EXPECT_EQ(local->keyPath, kBase + WString(u"\\0"));
    EXPECT_EQ(list.FindById(0), local) << "the caller's list holds it";

    RegistryStore stored = At(kBase + WString(u"\\0"));
    // The outputs start with values that differ from the expected ones, so a read that returns
    // true without filling its output is noticed.
    WString player, title = u"x";
    uint32_t maxRecords = 0, id = 7, start = 7, end = 7, seed = 7;
    EXPECT_TRUE(stored.ReadString(u"TOURNAMENT_PLAYER", player));
    EXPECT_TRUE(stored.ReadString(u"TOURNAMENT_TITLE", title));
    EXPECT_TRUE(stored.ReadDword(u"TOURNAMENT_MAX_RECORDS", maxRecords));
    EXPECT_TRUE(stored.ReadDword(u"TOURNAMENT_ID", id));
    EXPECT_TRUE(stored.ReadDword(u"TOURNAMENT_START_DATE", start));
    EXPECT_TRUE(stored.ReadDword(u"TOURNAMENT_END_DATE", end));
    EXPECT_TRUE(stored.ReadDword(u"TOURNAMENT_SEED", seed));
    EXPECT_EQ(player, WString(u"Player"));
    EXPECT_EQ(title, WString());
    // One sum covers five values: 10 + 0 + 0 + 0 + 0 = 10. A single output left at its initial 7
    // would already give 17.
    EXPECT_EQ(maxRecords + id + start + end + seed, 10u);
    uint32_t currentStored = 99;
    EXPECT_FALSE(At(GameKeyPath()).ReadDword(u"CURRENT_TORNAMENT_ID", currentStored))
        << "the fallback is in memory only";
}

TEST_F(TournamentListTest, ResolveFindsTheCurrentOrFallsBackToTheLocalTable) {
    TournamentList list;
    list.Load(kBase);
    // The stored local table has the player "Me", while ResolveCurrentTournament gives a table it
    // creates the player "Player". The name therefore tells below which of the two came back.
    TournamentRecord local = Tournament(0, u"");
    local.player = u"Me";
    list.AddOrUpdate(local);
    list.AddOrUpdate(Tournament(17, u"Cup"));

    m_currentId = 17;
    EXPECT_EQ(ResolveCurrentTournament(list, m_currentId)->id, 17u);
    EXPECT_EQ(m_currentId, 17);

    list.RemoveAt(1);  // the chosen tournament's key is gone
    TournamentList fresh;
    fresh.Load(kBase);
    // m_currentId still holds 17 here, but the fresh list has only id 0, so the first lookup fails
    // and the second one finds the stored table.
    TournamentRecord* resolved = ResolveCurrentTournament(fresh, m_currentId);
    EXPECT_EQ(resolved->id, 0u);
    EXPECT_EQ(resolved->player, WString(u"Me")) << "the existing local table, not a new one";
    EXPECT_EQ(m_currentId, 0);
    // A count of 1 shows that the fallback did not add a second local table beside the stored one.
    EXPECT_EQ(fresh.Count(), 1);
}

TEST(TournamentStartTest, ATournamentIsPlayedFromItsStartOnAndTheLocalTableAlways) {
    const int32_t now = 1767268800;
    const struct {
        uint32_t id;
        int32_t start;
        bool started;
    } cases[] = {
        {5, now + 1, false},
        {5, now, true},
        {5, now - 86400, true},
        {0, now + 86400, true},
    };
    // The start second itself counts as started, while one second earlier does not. Id 0 counts as
    // started even with a start one day ahead (86400 seconds), so its start must not be compared
    // at all.
    for (const auto& c : cases) {
        TournamentRecord record;
        record.id = c.id;
        record.start = c.start;
        EXPECT_EQ(TournamentStarted(record, now), c.started) << c.id << " " << c.start - now;
    }
}
