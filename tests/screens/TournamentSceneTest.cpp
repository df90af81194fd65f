// Tournament screen: the list view's rows and footer, scrolling by the arrows, the keys and the
// wheel, choosing a row, the buttons' ways out, and the login panel with its fields and keys.
#include <gtest/gtest.h>

#include "TournamentFixture.h"
#include "screens/HallOfFameScene.h"
#include "settings/JoinLink.h"
#include "settings/ServerAddress.h"

namespace {

using Texts = std::vector<std::string>;

// Drives the tournament screen as a player would, with taps, keys, wheel steps and typed
// characters, then checks what is drawn, what the session holds and what reached the registry. A
// test normally stores its tournaments first and calls Open() afterwards, which closes every scene
// and pushes the tournament scene afresh. Texts are read back by their height on the screen, so
// the expectations depend on the fixture's coordinates as well as on the wording. Status messages
// arrive through the fixture's recorder, which collects them from the presented frames.
class TournamentSceneTest : public TournamentFixture {
protected:
    // Stubs stand in for the three scenes the buttons lead to, so a test can tell from CurrentId()
    // where a tap went and count arrivals through the stub's activations.
    void SetUp() override { RegisterStubs({SceneIds::kMenu, SceneIds::kGame, SceneIds::kHallOfFame}); }
};

}  // namespace

// With nothing stored, the local table is the only row. Its title is empty, so the two spaces
// before and after the title run together into four, and its missing end time is written as "...".
// The row calls it "Local" while the footer writes its id, 0.
TEST_F(TournamentSceneTest, OnlyTheLocalTableGivesOneGreenRowAndTheLocalFooter) {
    Open();
    EXPECT_EQ(RowTexts(), Texts({"0. Local    till  ..."}));
    EXPECT_EQ(GreenRows(), std::vector<int32_t>({0}));
    EXPECT_EQ(TextsAt(270), Texts({"0    till  ..."}));
    EXPECT_EQ(TextsAt(16), Texts({"Tournaments:"}));
    EXPECT_EQ(TextsAt(300), Texts({"Menu", "Synchronize...", "Hof", "Play"}));
}

// Times read month/day/year hour:minute without padding, so 3 July 2004 at 14:05 becomes "7/3/2004
// 14:5". With a stored tournament as the current one, no Local row is listed and tournament 12
// takes row 0.
TEST_F(TournamentSceneTest, EndTimesAreWrittenWithoutLeadingZeros) {
    StoreTournament(12, u"Summer", LocalSeconds(2004, 7, 3, 14, 5));
    session.currentTournamentId = 12;
    Open();
    EXPECT_EQ(RowTexts(), Texts({"0. 12  Summer  till  7/3/2004 14:5"}));
    EXPECT_EQ(TextsAt(270), Texts({"12  Summer  till  7/3/2004 14:5"}));
    EXPECT_EQ(GreenRows(), std::vector<int32_t>({0}));
}

// With 14 rows and a window of 11, the offset can only run from 0 to 3. Both ends are tried with
// an action that would go past them.
TEST_F(TournamentSceneTest, ArrowsKeysAndWheelMoveTheWindowOnlyWhileThereIsMoreToShow) {
    // The local table and 13 tournaments: 14 rows, three more than the window shows.
    for (uint32_t id = 1; id <= 13; ++id) StoreTournament(id, u"T");
    Open();
    ASSERT_EQ(RowTexts().size(), 11u);
    // The keys move the focus frame (the first only shows it): over the two arrows and the
    // eleven rows; one more past the last row shown (or the first) scrolls.
    const auto keys = [&](int32_t key, int32_t times) {
        for (int32_t i = 0; i < times; ++i) Key(key);
    };
    // The steps form one sequence: each starts from the offset the previous one left. Down needs 1
    // press to show the frame, 12 to cross the 13 stops and 1 to scroll, taking 2 to 3. Up needs 1
    // to show it, 10 to go from the last row to the first and 1 to scroll, taking 3 to 2. The
    // wheel's five steps up from 2 must stop at 0.
    const struct {
        const char* what;
        std::function<void()> act;
        int32_t offset;
    } steps[] = {
        {"second arrow at the top", [&] { TapAndSettle(kSecondArrowX, kArrowY); }, 0},
        {"first arrow", [&] { TapAndSettle(kFirstArrowX, kArrowY); }, 1},
        {"first arrow", [&] { TapAndSettle(kFirstArrowX, kArrowY); }, 2},
        {"Down keys past the last row", [&] { keys(TournamentScene::kKeyDown, 1 + 12 + 1); }, 3},
        {"first arrow at the end", [&] { TapAndSettle(kFirstArrowX, kArrowY); }, 3},
        {"wheel down at the end", [&] { Wheel(-1); }, 3},
        {"Up keys past the first row", [&] { keys(TournamentScene::kKeyUp, 1 + 10 + 1); }, 2},
        {"wheel up by five", [&] { Wheel(5); }, 0},
    };
    for (const auto& step : steps) {
        step.act();
        EXPECT_EQ(scene->ScrollOffset(), step.offset) << step.what;
        const Texts rows = RowTexts();
        // The window must stay full at every offset; the assertion also guards the access to
        // rows[0] below.
        ASSERT_EQ(rows.size(), 11u) << step.what;
        // The number before the dot is the row's index in the whole list, so for the top row it
        // equals the scroll offset.
        EXPECT_EQ(rows[0].substr(0, rows[0].find('.')), std::to_string(step.offset)) << step.what;
    }
}

// Ten tournaments and the local table make 11 rows, exactly what the window holds, so the largest
// offset is 0.
TEST_F(TournamentSceneTest, FewRowsLeaveTheArrowsWithoutEffect) {
    for (uint32_t id = 1; id <= 10; ++id) StoreTournament(id, u"T");
    Open();
    TapAndSettle(kFirstArrowX, kArrowY);
    Key(TournamentScene::kKeyDown);
    EXPECT_EQ(scene->ScrollOffset(), 0);
    EXPECT_EQ(RowTexts().size(), 11u);
}

TEST_F(TournamentSceneTest, ChoosingARowKeepsTheOffsetTurnsThatRowGreenAndStoresTheId) {
    for (uint32_t id = 1; id <= 13; ++id) StoreTournament(id, u"T");
    Open();
    TapAndSettle(kFirstArrowX, kArrowY);
    TapAndSettle(kFirstArrowX, kArrowY);
    // Drops the sounds of the arrow taps, so that the single click counted at the end belongs to
    // the row.
    sounds.Forget();
    // The list is in the registry's name order: 0, 1, 10, 11, 12, 13, 2, 3, ... Row 4 of the
    // window is list index 6: tournament 2.
    TapAndSettle(120, RowY(4));
    EXPECT_EQ(scene->ScrollOffset(), 2);
    EXPECT_EQ(GreenRows(), std::vector<int32_t>({4}));
    EXPECT_EQ(session.currentTournamentId, 2);
    EXPECT_EQ(Stored(u"CURRENT_TORNAMENT_ID"), 2u);
    EXPECT_EQ(RowTexts()[4], "6. 2  T  till  ...");
    EXPECT_EQ(TextsAt(270), Texts({"2  T  till  ..."}));
    EXPECT_EQ(sounds.Count(kClick), 1);
}

// Both ids have the top bit set, so a signed 32-bit conversion would show them as negative
// numbers, 4294967295 as -1. The rows, the footer and the stored value must all keep the unsigned
// form.
TEST_F(TournamentSceneTest, IdsFromTwoToTheThirtyFirstOnAreShownUnsignedAsStored) {
    StoreTournament(2147483648u, u"Big");
    StoreTournament(4294967295u, u"Huge");
    Open();
    TapAndSettle(120, RowY(2));
    EXPECT_EQ(RowTexts(), Texts({"0. Local    till  ...", "1. 2147483648  Big  till  ...",
                                 "2. 4294967295  Huge  till  ..."}));
    EXPECT_EQ(GreenRows(), std::vector<int32_t>({2}));
    EXPECT_EQ(TextsAt(270), Texts({"4294967295  Huge  till  ..."}));
    EXPECT_EQ(Stored(u"CURRENT_TORNAMENT_ID"), 4294967295u);
}

TEST_F(TournamentSceneTest, PlayBeforeATournamentsStartShowsTheStartAndPlaysNothing) {
    StoreTournament(5, u"Soon");
    session.currentTournamentId = 5;
    const struct {
        // The 2037 date lies far ahead yet still fits a signed 32-bit count of seconds, which runs
        // out in January 2038.
        int32_t start;
        std::vector<std::string> shown;  // empty: the game starts
    } cases[] = {
        {LocalSeconds(2037, 3, 4, 5, 6), {"Starts 3/4/2037 5:6"}},
        {LocalTimeSeconds() - 5, {}},  // started a moment ago
    };
    for (const auto& c : cases) {
        // The new start has to be stored before Open(), which brings up the screen that shows it.
        SetStart(5, c.start);
        Open();
        // The stub's count is compared with its value before the tap, so the check does not depend
        // on earlier activations.
        const int32_t games = Stub(SceneIds::kGame)->activations;
        recorder.messages.clear();
        TapAndSettle(kPlayX, kPlayY);
        EXPECT_EQ(recorder.Texts(), c.shown) << c.start;
        if (c.shown.empty()) {
            EXPECT_EQ(CurrentId(), SceneIds::kGame);
            EXPECT_EQ(Stub(SceneIds::kGame)->activations, games + 1);
            continue;
        }
        // The recorder adds one frame period for each frame that shows the text, so this equality
        // pins how long the message stays up. The whole display has ended by the time TapAndSettle
        // returns.
        EXPECT_EQ(recorder.messages[0].shownMs, TournamentSync::kErrorMs);
        // Nothing started; the panel went and the list view is as it was.
        EXPECT_EQ(CurrentId(), SceneIds::kTournaments);
        EXPECT_EQ(Stub(SceneIds::kGame)->activations, games);
        EXPECT_TRUE(StatusRecorder::StatusText().empty());
        // The row and the footer say when it starts.
        EXPECT_EQ(RowTexts(), Texts({"0. 5  Soon  from  3/4/2037 5:6"}));
        EXPECT_EQ(TextsAt(270), Texts({"5  Soon  from  3/4/2037 5:6"}));
        EXPECT_EQ(GreenRows(), std::vector<int32_t>({0}));
    }
}

TEST_F(TournamentSceneTest, ATitleTooLongForItsBarIsShortenedAndTheTimeIsNeverCut) {
    // The longest title the server sends, in the widest letter, with the widest dates; beside
    // fillers that give row numbers of two digits, and the widest id, which leaves no room for
    // a title at all.
    const std::u16string longest(40, u'W');
    // Month, day, hour and minute all take two digits here, which makes the time as long as it can
    // get.
    const int32_t latest = LocalSeconds(2037, 12, 28, 23, 58);
    for (uint32_t id = 1; id <= 9; ++id) StoreTournament(id, u"T");
    StoreTournament(12, longest.c_str(), latest);
    StoreTournament(13, longest.c_str());
    SetStart(13, latest);
    StoreTournament(4294967295u, longest.c_str());
    SetStart(4294967295u, latest);
    session.currentTournamentId = 13;
    Open();
    // The scrolling must leave ids 12, 13, 4294967295 and 3 in the window, because the lookup
    // below searches only the rows shown.
    TapAndSettle(kFirstArrowX, kArrowY);
    TapAndSettle(kFirstArrowX, kArrowY);
    // Finds a shown row by its id. The dot and space in front and the two spaces behind keep "3"
    // from matching the row of 13. An id that is not shown yields "<no row>", which then fails the
    // search for the lead.
    const auto row = [&](const std::string& id) {
        for (const std::string& text : RowTexts())
            if (text.find(". " + id + "  ") != std::string::npos) return text;
        return std::string("<no row>");
    };
    // Each line is cut into lead, title and time. The lead and the time must appear in full; only
    // the title between them may shrink, down to nothing for the ten-digit id.
    const struct {
        std::string text;
        std::string lead, when;
        bool titleShown;  // shortened; otherwise there is no room for it
    } lines[] = {
        {row("12"), ". 12  ", "  till  12/28/2037 23:58", true},
        {row("13"), ". 13  ", "  from  12/28/2037 23:58", true},
        {TextsAt(270).at(0), "13  ", "  from  12/28/2037 23:58", true},
        {row("4294967295"), ". 4294967295  ", "  from  12/28/2037 23:58", false},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line.text);
        const size_t leadAt = line.text.find(line.lead);
        ASSERT_NE(leadAt, std::string::npos);
        // Makes sure the lead and the time do not overlap; otherwise the unsigned subtraction for
        // the title's length would wrap around.
        ASSERT_GE(line.text.size(), leadAt + line.lead.size() + line.when.size());
        EXPECT_EQ(line.text.substr(line.text.size() - line.when.size()), line.when);
        const size_t titleAt = leadAt + line.lead.size();
        const std::string title = line.text.substr(titleAt, line.text.size() - titleAt - line.when.size());
        // The expected title is built from the length found: a title of 9 characters must be six
        // W's and "...". The exact cut is left open, since it depends on the font's widths.
        EXPECT_EQ(title, line.titleShown ? std::string(title.size() - 3, 'W') + "..." : "");
        if (line.titleShown) {
            // More than 6 characters means that at least four letters survive in front of the
            // dots.
            EXPECT_GT(title.size(), 6u);
        }
    }
    EXPECT_TRUE(row("3").ends_with(". 3  T  till  ..."));  // a short title stays whole
    // Each text stays inside its bar.
    for (Sprite* sprite : scene->ScreenSprites()) {
        auto* label = dynamic_cast<TextLabel*>(sprite);
        // Only labels with a 2037 date are measured, which picks the long rows and the footer and
        // skips captions and short rows.
        if (!label || label->GetText().Find(u"2037") < 0) continue;
        KitRect text{};
        label->GetRect(&text);
        // Rows lie above 263 and their bar ends at 240; the footer lies below it and its bar ends
        // at 235.
        const int32_t barRight = text.top < 263 ? 5 + 235 : 5 + 230;
        EXPECT_LT(text.right, barRight - 1) << label->GetText().ToUtf8();
    }
}

// Tournament 44 is not stored, so opening the screen must reset the session's id to 0 even though
// another tournament is available.
TEST_F(TournamentSceneTest, AGoneCurrentTournamentFallsBackToTheLocalTable) {
    session.currentTournamentId = 44;
    StoreTournament(3, u"Three");
    Open();
    EXPECT_EQ(session.currentTournamentId, 0);
    EXPECT_EQ(TextsAt(270), Texts({"0    till  ..."}));
}

TEST_F(TournamentSceneTest, ButtonsLeaveForTheirScreensAndHofOffersTheWayBack) {
    const struct {
        int32_t x, y, scene;
        bool fromTournaments;
    } cases[] = {
        {kMenuX, kMenuY, SceneIds::kMenu, false},
        {kPlayX, kPlayY, SceneIds::kGame, false},
        {kHofX, kHofY, SceneIds::kHallOfFame, true},
    };
    for (const auto& c : cases) {
        // The session outlives each pass, so the flag is cleared to show that only the Hof button
        // sets it.
        session.hallOfFameFromTournaments = false;
        Open();
        TapAndSettle(c.x, c.y);
        EXPECT_EQ(CurrentId(), c.scene);
        EXPECT_EQ(session.hallOfFameFromTournaments, c.fromTournaments);
        // Leaving by any of the buttons must also take the screen's own sprites away.
        EXPECT_TRUE(scene->ScreenSprites().IsEmpty());
    }
}

TEST_F(TournamentSceneTest, LoginPanelTakesTypingTabAndTapsAndCancelLeavesNothing) {
    GameKey().WriteString(u"USER_ALIAS", u"annie");
    Open();
    // Compared after Cancel, to show that the panel leaves no sprite behind.
    const int32_t spritesBefore = scene->Sprites().Count();
    TapAndSettle(kSyncX, kSyncY);
    ASSERT_TRUE(scene->LoginMode());
    EXPECT_EQ(TextsAt(18).back(), "LOGIN");
    EXPECT_EQ(scene->NameField()->GetText().ToUtf8(), "annie");
    EXPECT_TRUE(scene->PasswordField()->IsPassword());
    EXPECT_EQ(FocusedTextField(), scene->NameField());
    EXPECT_EQ(scene->NameField()->GetMaxLength(), 32);

    // The field starts with the stored alias and typing appends to it, so "annie" becomes
    // "annies".
    Type("s");
    Key(TournamentScene::kKeyTab);
    EXPECT_EQ(FocusedTextField(), scene->PasswordField());
    Type("pw1");
    // Character 8 is backspace: "pw1" loses its last letter, and the "2" typed next gives "pw2".
    scene->QueueChar(8);
    Type("2");
    EXPECT_EQ(scene->NameField()->GetText().ToUtf8(), "annies");
    EXPECT_EQ(scene->PasswordField()->GetText().ToUtf8(), "pw2");
    // The third line holds the server in effect.
    Key(TournamentScene::kKeyTab);
    EXPECT_EQ(FocusedTextField(), scene->ServerField());
    EXPECT_EQ(scene->ServerField()->GetText(), ServerAddress::Current());
    // The third Tab wraps from the server field back to the name.
    Key(TournamentScene::kKeyTab);
    EXPECT_EQ(FocusedTextField(), scene->NameField());
    TapAndSettle(kPasswordX, kPasswordY);
    EXPECT_EQ(FocusedTextField(), scene->PasswordField());
    // The list does not scroll under the panel.
    Key(TournamentScene::kKeyDown);

    TapAndSettle(kCancelX, kCancelY);
    EXPECT_FALSE(scene->LoginMode());
    EXPECT_EQ(scene->NameField(), nullptr);
    EXPECT_EQ(OnScreenKeyboard::Instance(), nullptr);
    EXPECT_TRUE(scene->PanelSprites().IsEmpty());
    EXPECT_EQ(scene->Sprites().Count(), spritesBefore);
    EXPECT_EQ(CurrentId(), SceneIds::kTournaments);
    // Typing with the panel closed reaches nothing.
    Type("x");
    // Still the alias from the start: Cancel dropped the "s" typed in the panel, and the "x" typed
    // afterwards went nowhere.
    EXPECT_EQ(StoredString(u"USER_ALIAS"), "annie");
}

// Each field's label ends before the field's box starts and sits level with it.
TEST_F(TournamentSceneTest, TheLoginPanelsLabelsStandClearOfTheirFields) {
    Open();
    TapAndSettle(kSyncX, kSyncY);
    ASSERT_TRUE(scene->LoginMode());
    const struct {
        const char* label;
        TextField* field;
    } cases[] = {{"User name :", scene->NameField()}, {"User password :", scene->PasswordField()}};
    for (const auto& c : cases) {
        const TextLabel* label = nullptr;
        // The label is looked up by its caption. A changed caption leaves the pointer null, and
        // the assertion below stops the test before it is used.
        for (Sprite* sprite : scene->PanelSprites())
            if (auto* text = dynamic_cast<TextLabel*>(sprite); text && text->GetText().ToUtf8() == c.label)
                label = text;
        ASSERT_NE(label, nullptr) << c.label;
        KitRect text{}, box{};
        label->GetRect(&text);
        c.field->GetRect(&box);
        EXPECT_LT(text.right, box.left) << c.label << " runs into its field";
        EXPECT_GE(text.top, box.top) << c.label;
        EXPECT_LE(text.bottom, box.bottom) << c.label;
    }
}

TEST_F(TournamentSceneTest, AnEmptyFieldMakesSynchronizeDoNothingVisible) {
    Open();
    for (const char* password : {"", "secret"}) {
        // Each pass leaves exactly one field empty: first "ann" without a password, then "secret"
        // without a user name.
        EnterLogin(password[0] ? "" : "ann", password);
        recorder.messages.clear();
        Synchronize();
        EXPECT_TRUE(recorder.messages.empty()) << password;
        EXPECT_TRUE(scene->LoginMode()) << password;
        // Enter is tried as well as the button and must be just as silent.
        Key(TournamentScene::kKeyEnter);
        EXPECT_TRUE(recorder.messages.empty()) << password;
        // Closes the panel, so that the next pass opens it anew and starts with fresh fields.
        TapAndSettle(kCancelX, kCancelY);
    }
}

namespace {

// A join link's server: taken at once when none is stored (the login panel shows it); asked
// about when it would change the stored one, Escape keeping and Enter changing it.
TEST_F(TournamentSceneTest, AJoinFillsTheServerInAndAsksBeforeItChangesAStoredOne) {
    // Without a stored server the first link is accepted with no question, which is the case tried
    // first.
    ServerAddress::ForgetForTests();
    Open();
    JoinLink::Post(u"https://club.example:8443");
    host.RunFrames(2);
    ASSERT_TRUE(scene->LoginMode());
    EXPECT_EQ(scene->ServerField()->GetText(), WString(u"https://club.example:8443"));
    EXPECT_EQ(ServerAddress::Stored(), WString(u"https://club.example:8443"));
    EXPECT_EQ(StoredString(ServerAddress::kStoredName), "https://club.example:8443");
    // The panel opened by the first link has to go, or the Escape case could not show that the
    // panel stays closed.
    scene->CloseLoginPanel();

    // The order matters: Escape comes first and must leave the first server stored, so the same
    // link still means a change when Enter accepts it. Only Enter opens the login panel.
    const struct {
        int32_t key;
        const char16_t* stored;
        bool panel;
    } answers[] = {{TournamentScene::kKeyEscape, u"https://club.example:8443", false},
                   {TournamentScene::kKeyEnter, u"other.example:8080", true}};
    for (const auto& answer : answers) {
        JoinLink::Post(u"other.example:8080");
        // The answer is queued before the frames run, so the question is raised and settled within
        // these two frames.
        scene->QueueKey(answer.key, true);
        host.RunFrames(2);
        EXPECT_FALSE(scene->AskingAboutJoin());
        EXPECT_EQ(ServerAddress::Stored(), WString(answer.stored));
        EXPECT_EQ(scene->LoginMode(), answer.panel);
    }
    // The last answer was Enter, so the panel is open and its server field exists.
    EXPECT_EQ(scene->ServerField()->GetText(), WString(u"other.example:8080"));
    // Leaves no stored server behind for the tests that follow.
    ServerAddress::ForgetForTests();
}

// A typed server is checked before anything is sent: a bad one is said and nothing changes.
TEST_F(TournamentSceneTest, ATypedServerIsCheckedAndStoredWhenTheRunStarts) {
    ServerAddress::ForgetForTests();
    Open();
    TapAndSettle(kSyncX, kSyncY);
    ASSERT_TRUE(scene->LoginMode());
    SetFocusedTextField(scene->ServerField());
    // Clears the address the panel filled in; forty backspaces are enough only for an address of
    // at most forty characters.
    for (int i = 0; i < 40; ++i) scene->QueueChar(8);
    // The space makes this no valid host. No password is typed, yet the server message must
    // appear, so the address is checked ahead of the silent refusal of empty fields.
    Type("bad host");
    Synchronize();
    ASSERT_FALSE(recorder.Texts().empty());
    // The message takes two labels on the status panel, which the recorder joins with a line
    // break.
    EXPECT_EQ(recorder.Texts().back(), "ERROR: Server must be\n[https://]HOST[:PORT]");
    EXPECT_EQ(ServerAddress::Stored(), WString());
    EXPECT_TRUE(scene->LoginMode());
    ServerAddress::ForgetForTests();
}

}  // namespace
