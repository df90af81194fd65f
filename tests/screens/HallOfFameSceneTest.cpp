// Hall of fame: the title line, the seven rows, the highlighted own row and the own line, Clear
// for the local table, and the Back link of a visit from the tournament screen.
#include <gtest/gtest.h>

#include <ctime>

#include "ScreensFixture.h"
#include "engine/widgets/RectWidget.h"
#include "replay/Replay.h"
#include "replay/ReplayCodec.h"
#include "screens/HallOfFameScene.h"
#include "tournament/RegistryStore.h"

namespace {

using Texts = std::vector<std::string>;

// TextsAt looks labels up by y alone, so everything drawn at the same height comes back as one
// list.
constexpr int32_t kTitleY = 107;
constexpr int32_t kOwnLineY = 300;
constexpr int32_t kClearX = 210, kClearY = 105;
constexpr int32_t kBackX = 30, kBackY = 65;
// 2026-01-01 12:00 local time, the virtual clock's start.
const int32_t kNewYear = [] {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 0 give January 2026. With tm_isdst at
    // -1, mktime works out daylight saving itself.
    t.tm_year = 126, t.tm_mon = 0, t.tm_mday = 1, t.tm_hour = 12, t.tm_isdst = -1;
    return static_cast<int32_t>(std::mktime(&t));
}();

// Row 0 lies at 125 and row 6, the last one shown, at 125 + 108 = 233. Row 7 would be at 251,
// which lets a test prove that no eighth row is drawn.
int32_t RowY(int32_t row) {
    return 125 + 18 * row;
}

// Tests prepare the stored tables and the session fields first and call Open afterwards, because
// the screen is built from them on entry. Results are then read back from the sprites, the session
// or the registry.
class HallOfFameSceneTest : public ScreensFixture {
protected:
    void SetUp() override {
        hallOfFame = host.Register<HallOfFameScene>(session);
        RegisterStubs({SceneIds::kMenu, SceneIds::kGame, SceneIds::kTournaments});
    }
    // Closing the whole stack first makes each call a new visit, even when the screen is already
    // open or a tap has led to another scene. The frame runs before a test reads anything.
    void Open() {
        while (SceneStack::CurrentScene()) SceneStack::CloseCurrent();
        host.Push(SceneIds::kHallOfFame);
        host.Frame();
    }
    // The highlight bar's row, or -1.
    int32_t HighlightedRow() {
        // Needs an open scene. The bar is recognised by its fill colour, so a change of that
        // colour in the scene must be made here too. Its top lies 10 above the row's text: a top
        // of 205 gives (205 - 115) / 18 = row 5.
        for (Sprite* sprite : SceneStack::CurrentScene()->Sprites())
            if (auto* bar = dynamic_cast<RectWidget*>(sprite); bar && bar->GetFillColor() == 0x0FA300)
                return (bar->top - 115) / 18;
        return -1;
    }
    // Set in SetUp; the same object serves each visit in a test and can still be queried after its
    // scene is closed.
    HallOfFameScene* hallOfFame = nullptr;
};

// Ten scores, 1000 down to 100, by players A..J.
std::vector<std::pair<uint32_t, const char16_t*>> TenEntries() {
    static const char16_t* names[] = {u"A", u"B", u"C", u"D", u"E", u"F", u"G", u"H", u"I", u"J"};
    std::vector<std::pair<uint32_t, const char16_t*>> entries;
    // Scores fall as i grows, so an entry's index is also its place: entry 3 is D with 700, entry
    // 9 is J with 100.
    for (int32_t i = 0; i < 10; ++i) entries.emplace_back(1000 - 100 * i, names[i]);
    return entries;
}

TEST_F(HallOfFameSceneTest, EmptyLocalTableShowsTheTitleAndClearWithoutRows) {
    Open();
    // Clear stands at the title's height, so both texts are expected in one list.
    EXPECT_EQ(TextsAt(kTitleY), (Texts{"Tournament: Local till ...", "Clear"}));
    EXPECT_NE(WithTag(HallOfFameScene::kClearTag), nullptr);
    for (int32_t row = 0; row < 7; ++row) EXPECT_TRUE(TextsAt(RowY(row)).empty()) << "row " << row;
    EXPECT_TRUE(TextsAt(kOwnLineY).empty());
    EXPECT_EQ(WithTag(HallOfFameScene::kBackTag), nullptr);
}

TEST_F(HallOfFameSceneTest, TableOfTenShowsTheFirstSevenRows) {
    // "Player" is none of A to J and no last entry is set, so neither the highlight nor the own
    // line has a row to refer to.
    WriteLocalTable(TenEntries(), WString(u"Player"), kNewYear);
    Open();
    EXPECT_EQ(TextsAt(RowY(0)), (Texts{"1", "A", "1000", "1/1/2026 "}));
    EXPECT_EQ(TextsAt(RowY(6)), (Texts{"7", "G", "400", "1/1/2026 "}));
    EXPECT_TRUE(TextsAt(RowY(7)).empty());
    EXPECT_EQ(HighlightedRow(), -1);
    EXPECT_TRUE(TextsAt(kOwnLineY).empty());
}

TEST_F(HallOfFameSceneTest, OwnLineShowsTheLastEntryOrTheFirstRowWithThePlayersName) {
    const struct {
        const char* what;
        int32_t lastEntry;
        const char16_t* player;
        const char* ownScore;  // nullptr: no own line
        int32_t highlighted;
    } cases[] = {
        {"entry 3 after a game", 3, u"Nobody", "700", -1},
        {"entry 9, the player's name in row 5", 9, u"F", "500", 5},
        {"entry 9, the name not among the seven", 9, u"I", nullptr, -1},
        {"no game, the name in row 1", -1, u"B", "900", 1},
    };
    for (const auto& c : cases) {
        WriteLocalTable(TenEntries(), WString(c.player), kNewYear);
        session.lastEntryIndex = c.lastEntry;
        Open();
        const Texts own = TextsAt(kOwnLineY);
        if (c.ownScore)
            EXPECT_EQ(own, (Texts{"..", "Your  Score  :", c.ownScore, "1/1/2026 "})) << c.what;
        else
            EXPECT_TRUE(own.empty()) << c.what;
        // The highlight goes by the name and not by the last entry: in the first case entry 3
        // fills the own line, yet no row belongs to "Nobody".
        EXPECT_EQ(HighlightedRow(), c.highlighted) << c.what;
        // The next case writes its own table.
        ScoreTable table;
        TournamentList list;
        list.Load(TournamentsPath());
        // Id 0 is the local table, the one stored under the registry key "\\0".
        table.Load(*list.FindById(0));
        table.Clear();
    }
}

// The first Clear only asks; a second Clear within the question's time, or Enter, removes the
// games. A question left unanswered goes, and so does one answered by anything else.
TEST_F(HallOfFameSceneTest, ClearAsksOnceBeforeItEmptiesTheLocalTable) {
    const struct {
        const char* answer;
        bool cleared;
    } cases[] = {{"clear again", true}, {"enter", true}, {"too late", false}, {"another key", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        WriteLocalTable(TenEntries());
        Open();
        TapAndSettle(kClearX, kClearY, 1);
        HallOfFameScene* scene = hallOfFame;
        // The "too late" case ends with a question still open. The next Open must drop it, or the
        // tap above would clear the table instead of asking.
        ASSERT_TRUE(scene->AskingToClear());
        EXPECT_FALSE(TextsAt(RowY(0)).empty()) << "nothing is removed by the question";
        const std::string answer = c.answer;
        if (answer == "enter") {
            scene->QueueKey(0x0D, true);
            host.RunFrames(2);
        } else if (answer == "too late") {
            // The division rounds down, so the extra frames carry the clock past the limit. With
            // 1000 ms and a 30 ms frame, 33 frames would cover only 990 ms, while 35 cover 1050.
            host.RunFrames(HallOfFameScene::kClearAskMs / TestHost::kFramePeriod + 2);
            EXPECT_FALSE(scene->AskingToClear());
            // The earlier question has lapsed, so this tap counts as a first one and the table
            // must survive it.
            TapAndSettle(kClearX, kClearY, 1);  // asks again
        } else if (answer == "another key") {
            scene->QueueKey('A', true);
            host.RunFrames(2);
            EXPECT_FALSE(scene->AskingToClear());
        } else {
            TapAndSettle(kClearX, kClearY, 1);
        }
        EXPECT_EQ(TextsAt(RowY(0)).empty(), c.cleared);
    }
}

TEST_F(HallOfFameSceneTest, ClearTwiceEmptiesTheLocalTable) {
    WriteLocalTable(TenEntries());
    session.lastEntryIndex = 2;
    session.lastGameTopSeven = true;
    Open();
    // Entry 2 must give an own line beforehand; otherwise its absence after Clear would prove
    // nothing.
    ASSERT_FALSE(TextsAt(kOwnLineY).empty());
    TapAndSettle(kClearX, kClearY, 1);
    TapAndSettle(kClearX, kClearY, 1);
    EXPECT_EQ(CurrentId(), SceneIds::kHallOfFame);
    for (int32_t row = 0; row < 7; ++row) EXPECT_TRUE(TextsAt(RowY(row)).empty()) << "row " << row;
    EXPECT_TRUE(TextsAt(kOwnLineY).empty());
    EXPECT_EQ(TextsAt(kTitleY), (Texts{"Tournament: Local till ...", "Clear"}));
    // Both values describe a game that has just been removed, so Clear has to reset them along
    // with the table.
    EXPECT_EQ(session.lastEntryIndex, -1);
    EXPECT_FALSE(session.lastGameTopSeven);
    // The local table's key stays with its values, without scores.
    RegistryStore local(Registry::kCurrentUser, TournamentsPath() + u"\\0");
    WString name;
    // Each score is a numbered subkey of the table's key, so finding no first subkey means that no
    // score is left.
    EXPECT_FALSE(local.EnumSubkey(0, name));
    EXPECT_TRUE(local.ReadString(u"TOURNAMENT_PLAYER", name));
}

TEST_F(HallOfFameSceneTest, BackLinkOnlyForAVisitFromTheTournaments) {
    session.hallOfFameFromTournaments = true;
    Open();
    ASSERT_NE(WithTag(HallOfFameScene::kBackTag), nullptr);
    EXPECT_EQ(TextsAt(66), (Texts{"Back"}));
    TapAndSettle(kBackX, kBackY);
    EXPECT_EQ(CurrentId(), SceneIds::kTournaments);
    // The flag lasts for one visit. Leaving through Back uses it up, which is why the next Open
    // shows no link.
    EXPECT_FALSE(session.hallOfFameFromTournaments);

    Open();
    EXPECT_EQ(WithTag(HallOfFameScene::kBackTag), nullptr);
    EXPECT_TRUE(TextsAt(66).empty());
}

TEST_F(HallOfFameSceneTest, TournamentTitleLineEndsWithItsEndDateOrDots) {
    std::tm end{};
    // Year 104 is 2004 and month 2 is March, giving the 3/31/2004 23:59 of the second case. An end
    // of 0 means no end date and is shown as dots.
    end.tm_year = 104, end.tm_mon = 2, end.tm_mday = 31, end.tm_hour = 23, end.tm_min = 59, end.tm_isdst = -1;
    const struct {
        uint32_t id;
        int32_t end;
        const char* title;
    } cases[] = {
        {17, 0, "Tournament: 17  Spring  till  ..."},
        {17, static_cast<int32_t>(std::mktime(&end)), "Tournament: 17  Spring  till  3/31/2004 23:59"},
        {4294967295u, 0, "Tournament: 4294967295  Spring  till  ..."},  // unsigned, as stored
    };
    for (const auto& c : cases) {
        TournamentList list;
        list.Load(TournamentsPath());
        TournamentRecord spring;
        spring.id = c.id;
        spring.title = u"Spring";
        spring.end = c.end;
        list.AddOrUpdate(spring);
        // The session keeps the id as a signed number, so 4294967295 becomes -1 here. The title
        // has to turn it back to unsigned, and -1 must not be taken for the local table.
        session.currentTournamentId = static_cast<int32_t>(c.id);
        Open();
        EXPECT_EQ(TextsAt(kTitleY), (Texts{c.title}));
        EXPECT_EQ(WithTag(HallOfFameScene::kClearTag), nullptr) << "Clear is for the local table only";
    }
}

// The scene object outlives its visits, so sprites left over from the first would raise the counts
// of the second.
TEST_F(HallOfFameSceneTest, EveryVisitBuildsTheScreenAfresh) {
    WriteLocalTable(TenEntries());
    Open();
    const int32_t built = hallOfFame->BuiltSprites().Count();
    const int32_t sprites = hallOfFame->Sprites().Count();
    Open();
    EXPECT_EQ(hallOfFame->BuiltSprites().Count(), built);
    EXPECT_EQ(hallOfFame->Sprites().Count(), sprites);
    SceneStack::CloseCurrent();
    EXPECT_EQ(hallOfFame->Sprites().Count(), 0);
}

}  // namespace

TEST_F(HallOfFameSceneTest, ATournamentsOwnLineIgnoresTheLastLocalEntry) {
    // The last local game became entry 2 of the local table; a tournament table is shown.
    session.lastEntryIndex = 2;
    TournamentList list;
    list.Load(TournamentsPath());
    TournamentRecord cup;
    cup.id = 17;
    cup.player = u"D";
    cup.start = kNewYear;
    ScoreTable table;
    table.Load(*list.AddOrUpdate(cup));
    for (const auto& [score, name] : TenEntries()) {
        ScoreRecord* record = new ScoreRecord();
        record->score = score;
        record->playerName = WString(name);
        // An entry's date is an offset from the tournament's start, not a time of its own: 60
        // after kNewYear is still 1/1/2026.
        record->date = 60;
        table.Insert(record);
    }
    // The inserted records exist only in this local object until they are saved, so this must come
    // before Open.
    table.Save();
    session.currentTournamentId = 17;
    session.hallOfFameFromTournaments = true;
    Open();
    // The own line is the player's own row (D, 700), not the table's entry 2 (C, 800).
    EXPECT_EQ(TextsAt(kOwnLineY), (Texts{"..", "Your  Score  :", "700", "1/1/2026 "}));
    EXPECT_EQ(HighlightedRow(), 3);
}

namespace {

// A row whose record keeps a replay opens the play screen to watch it; a row without one does
// nothing; coming back, the next game is played again.
TEST_F(HallOfFameSceneTest, ATapOnARowWithAReplayWatchesIt) {
    WriteLocalTable(TenEntries());
    ReplayHeader header;
    // A header without any recorded play is enough, as the test checks only that watching starts.
    header.programVersion = ReplayCodec::ProgramVersion();
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(ReplayCodec::Encode(Replay(header), &bytes, nullptr, &error)) << error;
    // The replay goes straight under entry 1's key, so row 1 has one and row 0 has none. The table
    // must already be written and the screen not yet open.
    ASSERT_TRUE(
        RegistryStore(Registry::kCurrentUser, TournamentsPath() + u"\\0\\1").WriteBinary(u"REPLAY", bytes));

    Open();
    TapAndSettle(60, RowY(0), 2);
    // The message counts rows from 1, so its "row 1" is RowY(0).
    EXPECT_EQ(CurrentId(), SceneIds::kHallOfFame) << "row 1 keeps no replay";
    EXPECT_EQ(session.playback, nullptr);

    TapAndSettle(60, RowY(1), 2);
    EXPECT_EQ(CurrentId(), SceneIds::kGame);
    ASSERT_NE(session.playback, nullptr);
    EXPECT_TRUE(session.watching);
    EXPECT_EQ(session.playbackReturnScene, SceneIds::kHallOfFame);

    // This stands for the return from the play screen: entering the hall of fame drops the
    // playback, so that a later game is not taken for a replay.
    Open();
    EXPECT_EQ(session.playback, nullptr);
    EXPECT_FALSE(session.watching);
}

}  // namespace
