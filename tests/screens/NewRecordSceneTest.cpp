// New record screen: the entry's texts, the name field under the on-screen and the physical
// keyboard, storing the name in the entry and as the local table's player, and a second visit.
#include <gtest/gtest.h>

#include "ScreensFixture.h"
#include "engine/resources/ResourceCache.h"
#include "engine/widgets/TextField.h"
#include "screens/HallOfFameScene.h"
#include "screens/NewRecordScene.h"
#include "screens/StartScene.h"

namespace {

using Texts = std::vector<std::string>;

constexpr int32_t kOkX = 130, kOkY = 200;
// Keys of the keyboard at origin (22, 110): "q" opens row 1, BS ends row 0.
constexpr int32_t kQX = 52, kQY = 124;
constexpr int32_t kBackspaceX = 205, kBackspaceY = 110;
constexpr int32_t kPanelX = 20, kPanelY = 180;
// Noon UTC leaves room on both sides: read as local time it is still 1/1/2026 from UTC-12 to
// UTC+11.
constexpr int32_t kNewYearNoon = 1767268800;  // 2026-01-01 12:00 UTC

// The hall of fame is registered as the real scene and not as a stub, because several tests follow
// OK into it and read the stored name from its rows.
class NewRecordSceneTest : public ScreensFixture {
protected:
    void SetUp() override {
        session.clickSound = GetSound(StartScene::kClickSound, u"WAVE");
        session.smallFont = GetFont(StartScene::kSmallFont, u"GIF", 0);
        newRecord = host.Register<NewRecordScene>(session);
        hallOfFame = host.Register<HallOfFameScene>(session);
        RegisterStubs({SceneIds::kMenu, SceneIds::kGame});
    }
    // What the game leaves after a first game on a fresh device: one entry, place 0.
    void AfterGame(const std::vector<std::pair<uint32_t, const char16_t*>>& entries, int32_t lastEntry) {
        WriteLocalTable(entries, WString(u"Player"), kNewYearNoon);
        session.lastEntryIndex = lastEntry;
        session.lastGameTopSeven = true;
    }
    void Open() {
        while (SceneStack::CurrentScene()) SceneStack::CloseCurrent();
        host.Push(SceneIds::kNewRecord);
        host.Frame();
    }
    // Texts of the screen's own labels, in the order they were added.
    Texts OwnTexts() const {
        Texts texts;
        for (Sprite* sprite : newRecord->OwnSprites())
            if (auto* label = dynamic_cast<TextLabel*>(sprite)) texts.push_back(label->GetText().ToUtf8());
        return texts;
    }
    std::string Field() const { return newRecord->NameField()->GetText().ToUtf8(); }
    void Type(const char* text) {
        // All characters are queued before the single frame that handles them; "\b" acts as
        // Backspace. The cast keeps a char above 0x7F from turning negative.
        for (const char* c = text; *c; ++c) newRecord->QueueChar(static_cast<unsigned char>(*c));
        host.Frame();
    }
    static std::string StoredPlayer() {
        // The start value keeps a read that wrote nothing apart from a stored empty name, which is
        // a valid result.
        WString name(u"<none>");
        RegistryStore(Registry::kCurrentUser, TournamentsPath() + u"\\0")
            .ReadString(u"TOURNAMENT_PLAYER", name);
        return name.ToUtf8();
    }
    static std::string StoredEntryName(int32_t index) {
        WString name(u"<none>");
        // The index is the name of the entry's subkey, so index 1 is read from "\\0\\1".
        RegistryStore(Registry::kCurrentUser, TournamentsPath() + u"\\0\\" + WString::FromInt(index))
            .ReadString(u"PLAYER_NAME", name);
        return name.ToUtf8();
    }
    NewRecordScene* newRecord = nullptr;
    HallOfFameScene* hallOfFame = nullptr;
};

TEST_F(NewRecordSceneTest, FirstGameShowsPlaceScoreDateAndTheDefaultName) {
    AfterGame({{360, u"Player"}}, 0);
    Open();
    // The place shown is the index plus one: entry 0 is "1."
    EXPECT_EQ(OwnTexts(), (Texts{"You  are  1.  Score  =  360", "Time :  1/1/2026", "Player :  ", "OK"}));
    EXPECT_EQ(Field(), "Player");
    EXPECT_EQ(FocusedTextField(), newRecord->NameField());
    EXPECT_EQ(newRecord->NameField()->GetMaxLength(), NewRecordScene::kMaxNameLength);
}

TEST_F(NewRecordSceneTest, FieldTakesAtMostTenCharactersFromEitherKeyboard) {
    AfterGame({{360, u"Player"}}, 0);
    Open();
    // "Player" has six letters, so four taps fill the ten places and the fifth must be refused.
    for (int32_t i = 0; i < 5; ++i) TapAndSettle(kQX, kQY, 1);
    EXPECT_EQ(Field(), "Playerqqqq");
    Type("z");
    EXPECT_EQ(Field(), "Playerqqqq") << "the physical keyboard passed the limit";
    // Two Backspaces take the field from ten characters to eight, which makes room for exactly X
    // and Y.
    Type("\b\bXY");
    EXPECT_EQ(Field(), "PlayerqqXY");
    // Drops the clicks of the key taps above, so the count below covers the panel tap alone.
    sounds.Forget();
    TapAndSettle(kPanelX, kPanelY, 1);
    EXPECT_EQ(Field(), "PlayerqqXY");
    EXPECT_EQ(CurrentId(), SceneIds::kNewRecord);
    EXPECT_EQ(sounds.Count(kClick), 1) << "a tap on the panel only clicks";
}

TEST_F(NewRecordSceneTest, OkStoresTheNameInTheEntryAndAsTheLocalPlayerThenShowsIt) {
    AfterGame({{900, u"Ann"}, {360, u"Player"}}, 1);
    Open();
    EXPECT_EQ(OwnTexts()[0], "You  are  2.  Score  =  360");
    // Six Backspaces remove the default "Player" before the new name. The last letter then comes
    // from the on-screen keyboard, so the stored name proves that both write to the same field.
    Type("\b\b\b\b\b\bZoe");
    TapAndSettle(kQX, kQY, 1);
    TapAndSettle(kOkX, kOkY);
    ASSERT_EQ(CurrentId(), SceneIds::kHallOfFame);
    EXPECT_EQ(StoredEntryName(1), "Zoeq");
    EXPECT_EQ(StoredEntryName(0), "Ann");
    EXPECT_EQ(StoredPlayer(), "Zoeq");
    // Keyboard and focus are shared beyond this scene, so leaving it must release both, or later
    // typing would still go to the old field.
    EXPECT_EQ(OnScreenKeyboard::Instance(), nullptr);
    EXPECT_EQ(FocusedTextField(), nullptr);
    // The hall of fame shows the name in the entry's row, highlighted, and in the own line.
    EXPECT_EQ(TextsAt(125 + 18), (Texts{"2", "Zoeq", "360", "1/1/2026 "}));
    EXPECT_EQ(TextsAt(300), (Texts{"..", "Your  Score  :", "360", "1/1/2026 "}));
}

TEST_F(NewRecordSceneTest, ClearedFieldStoresAnEmptyName) {
    AfterGame({{360, u"Player"}}, 0);
    Open();
    // One tap more than "Player" has letters: Backspace on an empty field must change nothing.
    for (int32_t i = 0; i < 7; ++i) TapAndSettle(kBackspaceX, kBackspaceY, 1);
    EXPECT_EQ(Field(), "");
    TapAndSettle(kOkX, kOkY);
    ASSERT_EQ(CurrentId(), SceneIds::kHallOfFame);
    EXPECT_EQ(StoredEntryName(0), "");
    // An empty name is stored as it is and not replaced by the default.
    EXPECT_EQ(StoredPlayer(), "");
    EXPECT_EQ(TextsAt(125), (Texts{"1", "", "360", "1/1/2026 "}));
}

TEST_F(NewRecordSceneTest, SecondVisitShowsOnlyItsOwnTexts) {
    AfterGame({{360, u"Player"}}, 0);
    Open();
    // Taken from the first visit as the measure for the second: a higher count there would mean
    // that old sprites were kept.
    const int32_t sprites = newRecord->Sprites().Count();
    TapAndSettle(kOkX, kOkY);
    ASSERT_EQ(CurrentId(), SceneIds::kHallOfFame);
    EXPECT_EQ(newRecord->Sprites().Count(), 0) << "OK leaves nothing of the screen behind";

    AfterGame({{500, u"Player"}}, 0);
    Open();
    EXPECT_EQ(newRecord->Sprites().Count(), sprites);
    EXPECT_EQ(OwnTexts()[0], "You  are  1.  Score  =  500");
    // Searches all sprites and not just the scene's own labels, so a leftover of the first visit's
    // score is found wherever it hangs.
    for (Sprite* sprite : newRecord->Sprites()) {
        if (auto* label = dynamic_cast<TextLabel*>(sprite)) {
            EXPECT_EQ(label->GetText().ToUtf8().find("360"), std::string::npos);
        }
    }
}

TEST_F(NewRecordSceneTest, WithoutAnEntryToNameTheHallOfFameFollowsAtOnce) {
    AfterGame({{360, u"Player"}}, -1);
    Open();
    // Open has already run one frame; this second one gives the change of scene time to happen.
    host.Frame();
    EXPECT_EQ(CurrentId(), SceneIds::kHallOfFame);
    EXPECT_EQ(OnScreenKeyboard::Instance(), nullptr);
    // Passing through without an entry must not write a name into the table.
    EXPECT_EQ(StoredEntryName(0), "Player");
}

}  // namespace
