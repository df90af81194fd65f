// HallOfFameScene: building the table screen from the registry, Clear and the links.
#include "screens/HallOfFameScene.h"

#include <string>
#include <utility>

#include "base/Log.h"
#include "engine/resources/ResourceCache.h"
#include "engine/scenes/InputEvent.h"
#include "engine/scenes/SceneStack.h"
#include "engine/sprites/PictureSprite.h"
#include "engine/widgets/BitmapText.h"
#include "engine/widgets/QuestionBox.h"
#include "engine/widgets/RectWidget.h"
#include "engine/widgets/ScoreBubble.h"
#include "engine/widgets/TextLabel.h"
#include "game/Session.h"
#include "platform/Clock.h"
#include "replay/ReplayCodec.h"
#include "screens/ScreenParts.h"
#include "tournament/CurrentTournament.h"
#include "tournament/ScoreRecord.h"
#include "tournament/ScoreTable.h"
#include "tournament/StoreNotice.h"
#include "tournament/TournamentList.h"
#include "tournament/TournamentRecord.h"

namespace {

constexpr int32_t kTextLayer = 100;
constexpr int32_t kBarLayer = 99;
constexpr int32_t kLetterSpacing = -1;
constexpr uint32_t kBarFill = 0x00D3FF;
constexpr uint32_t kBarOutline = 0x01AAF9;
constexpr uint32_t kHighlight = 0x0FA300;
// The own line sits below the seven rows, whose middles end at 125 + 18 * 6 = 233, and
// kNoticeLineY lies between the two.
constexpr int32_t kOwnLineY = 300;
constexpr int32_t kNoticeLineY = 262;
// The Clear question: over the table's rows, above everything of the screen.
constexpr int32_t kClearQuestionY = 175;
constexpr int32_t kQuestionLayer = 300;
constexpr int32_t kQuestionFont = 194;
constexpr int32_t kKeyEnter = 0x0D;

// The vertical middle of a table row, counted from 0: row 0 gives 125, row 6 gives 233. The
// highlight bar and the watch spot of a row start at 115 + 18 * row, ten above this value, so the
// offset and the step of 18 must change in all three places together.
int32_t RowMiddle(int32_t row) {
    return 125 + 18 * row;
}

}  // namespace

HallOfFameScene::HallOfFameScene(Session& session) : Scene(SceneIds::kHallOfFame), m_session(session) {}

// Defined here and not in the header because m_clearQuestion is a unique_ptr to QuestionBox, which
// the header only forward-declares; deleting it needs the complete type.
HallOfFameScene::~HallOfFameScene() = default;

// Only what lasts between visits is set up here; the sprites and the focus items come and go with
// Activate and RemoveBuilt.
void HallOfFameScene::Load() {
    m_font = GetFont(kFont, u"GIF", 0);
    m_questionFont = GetFont(kQuestionFont, u"GIF", 0);
    m_focus.Attach(this, KeyFocus::SpaceKey::kActivates, KeyFocus::Arrows::kList);
}

void HallOfFameScene::Unload() {
    m_focus.Detach();
}

// Runs on entering the scene and again from ClearTable. It overwrites the sprite pointers and
// Build appends to the lists, so whatever an earlier run built must have gone through RemoveBuilt
// first. Build has to come before the focus items, as it creates the Back, Clear and watch sprites
// among them.
void HallOfFameScene::Activate() {
    // Back from watching a replay: the next game is played again.
    m_session.playback = nullptr;
    m_session.watching = false;
    m_focus.Clear();
    m_background = AddPictureFromResource(kBackground, u"GIF", 0, 0, 0, 0, 0, -1, -1, false);
    using namespace ScreenParts;
    m_menuSpot = AddHotSpot(this, kMenuX, kMenuY, kMenuWidth, kMenuHeight, kCornerLayer, kMenuTag);
    m_playSpot = AddHotSpot(this, kPlayX, kPlayY, kPlayWidth, kPlayHeight, kCornerLayer, kPlayTag);
    Build();
    // Top to bottom, as the player reads the screen.
    for (Sprite* item : {m_playSpot, m_menuSpot, m_backSpot, m_clearButton}) m_focus.Add(item);
    for (Sprite* spot : m_watchSpots) m_focus.Add(spot);
    m_focus.SetBack(m_backSpot ? m_backSpot : m_menuSpot);
    m_focus.SetControls(ScreenParts::kHallOfFameControls);
}

void HallOfFameScene::KeyDown(int32_t key, const KitKeyList* keys) {
    m_focus.KeyDown(key, keys);
}

// Sees input before the focus does, so Enter answers an open question instead of tapping the
// framed item. In a key event x holds the key code; in a press x and y are the position.
bool HallOfFameScene::InterceptInput(const InputEvent& event) {
    if (m_clearQuestion && event.type == kInputKeyDown && event.x == kKeyEnter) {
        m_session.Click();
        ClearTable();
        return true;
    }
    // Anything else but a second Clear takes the question away and does what it does.
    if (m_clearQuestion && (event.type == kInputKeyDown || event.type == kInputDown)) {
        // A press on Clear must leave the question open: SpriteTapped takes an open question as
        // the sign that this is the second tap. Were it closed here, every tap on Clear would only
        // ask again.
        const bool onClear =
            event.type == kInputDown && m_clearButton && m_clearButton->HitTest(event.x, event.y);
        if (!onClear) CloseClearQuestion();
    }
    return m_focus.Intercept(event);
}

// Sprites added through here are taken away by RemoveBuilt. Hot-spots from AddHotSpot are already
// in the scene, so Build appends those to m_built directly.
Sprite* HallOfFameScene::Keep(Sprite* sprite) {
    AddSprite(sprite);
    m_built.Append(sprite);
    return sprite;
}

void HallOfFameScene::AddText(const WString& text, int32_t x, int32_t y, int32_t horizontalAnchor) {
    BitmapText* sprite = new BitmapText(text, m_font, x, y, kTextLayer, {.visible = true}, kLetterSpacing);
    SetColorKeyFromPixel(sprite, 0, 0);
    sprite->SetAnchor(horizontalAnchor, 1);
    Keep(sprite);
}

void HallOfFameScene::AddNumber(int32_t value, int32_t x, int32_t y, int32_t horizontalAnchor) {
    ScoreBubble* sprite = new ScoreBubble(value, m_font, x, y, kTextLayer, {.visible = true}, kLetterSpacing);
    SetColorKeyFromPixel(sprite, 0, 0);
    sprite->SetAnchor(horizontalAnchor, 1);
    Keep(sprite);
}

// The first column is either `rank` or `first`: with firstIsNumber true the text is ignored,
// otherwise the rank is. The table rows use the number, the player's own line the text.
void HallOfFameScene::AddLine(const WString& first, bool firstIsNumber, int32_t rank, const WString& name,
                              const ScoreRecord& record, int32_t tournamentStart, int32_t y) {
    if (firstIsNumber)
        AddNumber(rank, 22, y, 2);
    else
        AddText(first, 22, y, 2);
    AddText(name, 32, y, 0);
    AddNumber(static_cast<int32_t>(record.score), 120, y, 2);
    // A record's date is stored relative to the tournament's start, so the start is added before
    // formatting: start 50000 and date 700 show the date of 50700. A date of 0 shows dots instead.
    const WString date =
        record.date == 0 ? WString(u"...") : ScreenParts::DateText(record.date + tournamentStart) + u" ";
    AddText(date, 175, y, 0);
}

// Reads the stored table afresh and lays it out. List and table are locals, so `shown` and the
// records are valid only inside this call; the sprites must take what they show before it ends.
void HallOfFameScene::Build() {
    TournamentList list;
    list.Load(TournamentsPath());
    TournamentRecord* tournament = ResolveCurrentTournament(list, m_session.currentTournamentId);
    ScoreTable table;
    // Without a tournament the table stays unloaded, and the title and the rows are drawn from
    // what the empty table holds.
    if (tournament) table.Load(*tournament);
    const TournamentRecord& shown = table.Tournament();

    // The flag is reset in Deactivate and not in RemoveBuilt, so the rebuild after a Clear still
    // has its Back link.
    if (m_session.hallOfFameFromTournaments) {
        // The arrow is drawn on its key colour, which its pixel (0, 0) holds.
        PictureSprite* arrow =
            new PictureSprite(4, 58, 10, GetPicture(kArrow, u"GIF"), 0, 0, -1, -1, {.visible = true});
        SetColorKeyFromPixel(arrow, 0, 0);
        Keep(arrow);
        // One layer above the arrow and the word, so that a single spot covers both.
        m_backSpot = ScreenParts::AddHotSpot(this, 4, 58, 50, 15, 11, kBackTag);
        m_built.Append(m_backSpot);
        TextLabel* back = new TextLabel(WString(u"Back"), 22, 59, 10, {.visible = true}, 0);
        back->SetFont(m_font);
        Keep(back);
    }
    // Only the local table, id 0, can be cleared; SpriteTapped checks the same condition again
    // before it asks.
    if (m_session.currentTournamentId == 0) {
        RectWidget* clear =
            new RectWidget(199, 97, 101, 40, 17, 0x011EFA, {.visible = true, .enabled = true});
        clear->SetOpacity(100);
        clear->SetOutline(true, 0x50BEFA);
        clear->tag = kClearTag;
        Keep(clear);
        m_clearButton = clear;
        TextLabel* label = new TextLabel(WString(u"Clear"), 202, 98, 102, {.visible = true}, 0);
        label->SetFont(m_font);
        Keep(label);
    }

    WString title = u"Tournament: ";
    if (shown.id == 0)
        title += u"Local till ...";
    else
        title += WString::FromUnsigned(shown.id) + u"  " + shown.title + u"  till  " +
                 ScreenParts::DateTimeText(shown.end);

    int32_t highlighted = -1;
    // Stops at the shorter of the table and the screen: ten records show seven rows, three records
    // show three.
    for (int32_t i = 0; i < table.Count() && i < kRowsShown; ++i) {
        const ScoreRecord& record = *table.RecordAt(i);
        AddLine(WString(), true, i + 1, record.playerName, record, shown.start, RowMiddle(i));
        if (!record.replay.empty()) {
            // The tag carries the row: row 3 gets tag 413 at y 169, and SpriteTapped subtracts
            // kWatchTag to get 3 back.
            Sprite* spot =
                ScreenParts::AddHotSpot(this, 5, 115 + 18 * i, 230, 17, kTextLayer + 1, kWatchTag + i);
            m_built.Append(spot);
            m_watchSpots.Append(spot);
        }
        // Only the first row with the player's name is highlighted, even if the name appears in
        // several. The bar lies one layer below the texts, so it does not cover them.
        if (highlighted < 0 && record.playerName == shown.player) {
            highlighted = i;
            RectWidget* bar = new RectWidget(5, 115 + 18 * i, kBarLayer, 310, 17, kHighlight,
                                             {.visible = true, .enabled = true});
            bar->SetOpacity(190);
            bar->SetOutline(true, kHighlight);
            Keep(bar);
        }
    }

    AddText(title, 10, 107, 0);
    RectWidget* titleBar =
        new RectWidget(5, 97, kBarLayer, 235, 17, kBarFill, {.visible = true, .enabled = true});
    titleBar->SetOpacity(100);
    titleBar->SetOutline(true, kBarOutline);
    Keep(titleBar);

    int32_t own = -1;
    // The last entry wins over the name match, but only when it is among the rows shown: a last
    // index of 8 fails the test against 7, and the highlighted row is used. Either way `own` is a
    // row of this table, so the record can be dereferenced.
    const int32_t last = m_session.lastEntryIndex;
    // The last entry index is a place in the local table: it says nothing about another table.
    if (shown.id == 0 && last >= 0 && last < kRowsShown && last < table.Count())
        own = last;
    else if (highlighted >= 0)
        own = highlighted;
    if (own >= 0)
        AddLine(WString(u".."), false, 0, WString(u"Your  Score  :"), *table.RecordAt(own), shown.start,
                kOwnLineY);

    RectWidget* ownBar =
        new RectWidget(5, 218, kBarLayer, 310, 17, kBarFill, {.visible = true, .enabled = true});
    ownBar->SetOpacity(100);
    ownBar->SetOutline(true, kBarOutline);
    Keep(ownBar);
    // A result that could not be stored is said here, where the player looks for it.
    const WString notice = StoreNotice::Take();
    if (!notice.IsEmpty()) AddText(notice, 10, kNoticeLineY, 0);
    // The list and the table go without being stored.
}

// The opposite of Activate, without the session's flags. The Back spot, the Clear button and the
// watch spots are only forgotten by their own pointers, because they are also in m_built and the
// loop removes them there. Leaving m_backSpot set would hand a removed sprite to the next Activate
// when that build has no Back link.
void HallOfFameScene::RemoveBuilt() {
    RemoveSprite(m_background);
    RemoveSprite(m_menuSpot);
    RemoveSprite(m_playSpot);
    m_focus.Clear();
    m_background = m_menuSpot = m_playSpot = m_backSpot = m_clearButton = nullptr;
    for (int32_t i = m_built.Count() - 1; i >= 0; --i) RemoveSprite(m_built[i]);
    m_built.Clear();
    m_watchSpots.Clear();
    RemovePictures(kArrow);
}

void HallOfFameScene::Deactivate() {
    CloseClearQuestion();
    m_session.hallOfFameFromTournaments = false;
    RemoveBuilt();
}

void HallOfFameScene::Update() {
    // The question goes at the first update at least 4000 ms after it was asked: asked at tick
    // 10000, it is gone from tick 14000 on.
    if (m_clearQuestion && ElapsedTicks(GetTickCount(), m_clearAskedAt) >= kClearAskMs) CloseClearQuestion();
}

void HallOfFameScene::CloseClearQuestion() {
    m_clearQuestion.reset();
}

// Reached by Enter and by the second tap on Clear. The table is loaded again because Build kept
// none. Without a tournament nothing is cleared, but the screen is still rebuilt.
void HallOfFameScene::ClearTable() {
    CloseClearQuestion();
    TournamentList list;
    list.Load(TournamentsPath());
    if (TournamentRecord* local = ResolveCurrentTournament(list, m_session.currentTournamentId)) {
        ScoreTable table;
        table.Load(*local);
        StoreNotice::Report("the cleared table", table.Clear());
    }
    // The index pointed into the table just emptied, so it must not choose the own line of the
    // rebuilt screen.
    m_session.lastEntryIndex = -1;
    m_session.lastGameTopSeven = false;
    // A Clear made by Enter keeps the focus frame on Clear through the rebuild.
    const KeyFocus::Position focus = m_focus.Save();
    RemoveBuilt();
    RunFor(10, {.stopOnTap = true, .animate = true});
    Activate();
    m_focus.Restore(focus);
}

// `row` is the index Build used for the tag. The table is read again, so the record may have gone
// since; then nothing happens.
void HallOfFameScene::Watch(int32_t row) {
    TournamentList list;
    list.Load(TournamentsPath());
    TournamentRecord* tournament = ResolveCurrentTournament(list, m_session.currentTournamentId);
    if (!tournament) return;
    ScoreTable table;
    table.Load(*tournament);
    const ScoreRecord* record = table.RecordAt(row);
    if (!record || record->replay.empty()) return;
    std::string error;
    Replay replay;
    // Decodes into a local, so a failure leaves m_watched and the session as they were.
    if (!ReplayCodec::Decode(record->replay, {.programVersion = ReplayCodec::ProgramVersion()}, &replay,
                             nullptr, &error)) {
        LogMessage(LogLevel::kWarning, "REPLAY: the record's replay cannot be watched: %s", error.c_str());
        return;
    }
    m_session.Click();
    m_watched = std::move(replay);
    // The session gets a pointer to the member, not to the local, because playback goes on after
    // this call returns. Activate resets it on the way back.
    m_session.playback = &m_watched;
    m_session.watching = true;
    m_session.playbackReturnScene = SceneIds::kHallOfFame;
    SceneStack::SwitchTo(SceneIds::kGame);
}

void HallOfFameScene::SpriteTapped(Sprite* sprite, int32_t x, int32_t y) {
    (void)x, (void)y;
    if (ScreenParts::HandleCornerButton(this, m_session, sprite->tag, kMenuTag, kPlayTag)) return;
    switch (sprite->tag) {
        case kClearTag: {
            m_session.Click();
            if (m_session.currentTournamentId != 0) break;
            if (!m_clearQuestion) {
                m_clearQuestion = std::make_unique<QuestionBox>(
                    *this, m_questionFont,
                    WString(u"Remove every game of this table?\nClear again or Enter: yes"), kClearQuestionY,
                    kQuestionLayer);
                // Starts the time that Update measures.
                m_clearAskedAt = GetTickCount();
                break;
            }
            // The rebuild removes the Clear button, which is `sprite` itself, so nothing may read
            // it after this call.
            ClearTable();
            break;
        }
        // One label for each row up to kRowsShown; showing more rows needs more labels here.
        case kWatchTag + 0:
        case kWatchTag + 1:
        case kWatchTag + 2:
        case kWatchTag + 3:
        case kWatchTag + 4:
        case kWatchTag + 5:
        case kWatchTag + 6:
            Watch(sprite->tag - kWatchTag);
            break;
        case kBackTag:
            m_session.Click();
            SetLeaving(true);
            SceneStack::SwitchTo(SceneIds::kTournaments);
            break;
        default:
            break;
    }
}
