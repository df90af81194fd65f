// NewRecordScene: the entry's texts, the keyboard with the name field, and storing the name.
#include "screens/NewRecordScene.h"

#include "engine/scenes/SceneStack.h"
#include "engine/widgets/OnScreenKeyboard.h"
#include "engine/widgets/RectWidget.h"
#include "engine/widgets/TextField.h"
#include "engine/widgets/TextLabel.h"
#include "game/Session.h"
#include "platform/WindowMessages.h"
#include "screens/ScreenParts.h"
#include "tournament/CurrentTournament.h"
#include "tournament/RegistryStore.h"
#include "tournament/ScoreRecord.h"
#include "tournament/ScoreTable.h"
#include "tournament/StoreNotice.h"
#include "tournament/TournamentList.h"
#include "tournament/TournamentRecord.h"

namespace {

// Texts lie above the panel on layer 90; the OK label goes one higher, since its button shares
// this layer.
constexpr int32_t kTextLayer = 101;
constexpr int32_t kLetterSpacing = -1;
constexpr uint32_t kGreen = 0x08C800;
constexpr uint32_t kWhite = 0xFFFFFF;

}  // namespace

NewRecordScene::NewRecordScene(Session& session) : Scene(SceneIds::kNewRecord), m_session(session) {}

// Covers a scene destroyed without a TearDown. After one, both pointers are null and the deletes
// do nothing.
NewRecordScene::~NewRecordScene() {
    delete m_table;
    delete m_list;
}

void NewRecordScene::Load() {
    // Space belongs to the name here, so it types instead of tapping, and the arrows move over the
    // keyboard as a grid.
    m_focus.Attach(this, KeyFocus::SpaceKey::kTypes, KeyFocus::Arrows::kGrid);
}

void NewRecordScene::AddOwn(Sprite* sprite) {
    AddSprite(sprite);
    m_own.Append(sprite);
}

// Unlike the table screen, this one holds the list and the table until the name is stored:
// m_tournament points into the first and m_entry into the second. Tearing down first keeps a
// repeated activation from leaking them or doubling the sprites.
void NewRecordScene::Activate() {
    TearDown();
    m_list = new TournamentList();
    m_list->Load(TournamentsPath());
    m_tournament = m_list->FindById(static_cast<uint32_t>(m_session.currentTournamentId));
    m_table = new ScoreTable();
    // The table is loaded only for a tournament that was found. StoreName uses m_tournament
    // unchecked and counts on m_entry being null otherwise.
    if (m_tournament) m_table->Load(*m_tournament);
    m_entry = m_table->RecordAt(m_session.lastEntryIndex);
    if (!m_entry) {
        // Nothing to name (no entry at the last entry index): straight on to the table.
        SetLeaving(true);
        SceneStack::SwitchTo(SceneIds::kHallOfFame);
        return;
    }

    using ScreenParts::AddLabel;
    KitBitmapFont* font = m_session.smallFont;
    RectWidget* panel = new RectWidget(9, 37, 90, 220, 190, 0x940042, {.visible = true, .enabled = true});
    panel->SetOpacity(100);
    panel->SetOutline(true, kWhite);
    AddOwn(panel);
    // The index counts from 0 and the place from 1: index 2 reads as 3.
    const WString first = WString(u"You  are  ") + WString::FromInt(m_session.lastEntryIndex + 1) +
                          u".  Score  =  " + WString::FromInt(static_cast<int32_t>(m_entry->score));
    m_own.Append(AddLabel(this, first, font, 19, 40, kTextLayer, 0, 0, kLetterSpacing));
    m_own.Append(AddLabel(this, WString(u"Time :  ") + ScreenParts::DateText(m_entry->date), font, 19, 54,
                          kTextLayer, 0, 0, kLetterSpacing));
    m_own.Append(AddLabel(this, WString(u"Player :  "), font, 19, 77, kTextLayer, 0, 0, kLetterSpacing));

    OnScreenKeyboard* keyboard =
        OnScreenKeyboard::Create(kKeyboardFont, kGreen, kGreen, 120, 1000, 22, 110, 101);
    // The factory puts the field one layer above the one it is given.
    m_nameField = keyboard->CreateTextField(kKeyboardFont, 85, 76, kTextLayer - 1, 100, 15,
                                            m_entry->playerName, kMaxNameLength, 0);
    m_nameField->SetBorder(true, kGreen);
    SetFocusedTextField(m_nameField);

    m_own.Append(AddLabel(this, WString(u"OK"), font, 130, 199, 102, 1, 1, kLetterSpacing));
    RectWidget* ok = new RectWidget(115, 192, kTextLayer, 30, 16, kGreen, {.visible = true, .enabled = true});
    ok->SetOpacity(180);
    ok->SetOutline(true, kWhite);
    ok->tag = kOkTag;
    AddOwn(ok);
    m_okButton = ok;

    // The keys of both sets (the hidden set is passed over), the special keys, then OK.
    for (const PtrArray<Sprite*>* keys :
         {&keyboard->KeySet(0), &keyboard->KeySet(1), &keyboard->SpecialKeys()})
        for (int32_t i = 0; i < keys->Count(); ++i)
            if (dynamic_cast<RectWidget*>((*keys)[i])) m_focus.Add((*keys)[i]);
    m_focus.Add(ok);
    m_focus.SetControls(ScreenParts::kNewRecordControls);
}

// Without a visible frame Enter means OK, so a typed name is confirmed at once; with one, the
// framed key is tapped. The button is null when Activate found no entry.
void NewRecordScene::KeyDown(int32_t key, const KitKeyList* keys) {
    if (key == VK_RETURN && !m_focus.FrameShown()) {
        if (m_okButton) m_focus.Tap(m_okButton);
        return;
    }
    m_focus.KeyDown(key, keys);
}

bool NewRecordScene::InterceptInput(const InputEvent& event) {
    return m_focus.Intercept(event);
}

void NewRecordScene::SpriteTapped(Sprite* sprite, int32_t x, int32_t y) {
    (void)x, (void)y;
    // The keyboard gets the tap first, so a letter is in the field before anything else is
    // decided.
    if (OnScreenKeyboard* keyboard = OnScreenKeyboard::Instance()) keyboard->HandleTap(sprite);
    m_session.Click();
    if (sprite->tag != kOkTag || !m_entry) return;
    // The name must be stored before TearDown, which destroys the field it is read from and the
    // table it is written to.
    StoreName();
    TearDown();
    SetLeaving(true);
    SceneStack::SwitchTo(SceneIds::kHallOfFame);
}

void NewRecordScene::CharTyped(int32_t character) {
    // Hiding the frame makes the next Enter store the name instead of tapping a key framed
    // earlier.
    m_focus.Hide();
    TypeIntoFocusedField(character);
}

// The name goes into the record and into the tournament's player alike, because the table screen
// finds the player's row by comparing the two.
void NewRecordScene::StoreName() {
    const WString name = m_nameField->GetText();
    m_entry->playerName = name;
    m_tournament->player = name;
    Registry::Transaction transaction;  // the name and the record it names: both or neither
    // Each tournament has a key named by its id: id 12 is written under the tournaments path, in
    // 12.
    RegistryStore(Registry::kCurrentUser, TournamentsPath() + u"\\" + WString::FromUnsigned(m_tournament->id))
        .WriteString(u"TOURNAMENT_PLAYER", name);
    m_table->Save();
    StoreNotice::Report("the player's name", transaction.Commit());
}

// Frees the table and the list without storing them, removes the screen's sprites and the
// keyboard (with the name field).
void NewRecordScene::TearDown() {
    // Everything here can run again on an empty screen, which happens when OK tears down and
    // Deactivate and Unload follow.
    m_focus.Clear();
    m_okButton = nullptr;
    for (int32_t i = m_own.Count() - 1; i >= 0; --i) RemoveSprite(m_own[i]);
    m_own.Clear();
    OnScreenKeyboard::DestroyOn(this);
    m_nameField = nullptr;
    delete m_table;
    m_table = nullptr;
    delete m_list;
    m_list = nullptr;
    // These two pointed into the list and the table just deleted; a null m_entry also makes
    // SpriteTapped ignore a further OK.
    m_tournament = nullptr;
    m_entry = nullptr;
}

void NewRecordScene::Deactivate() {
    TearDown();
}

void NewRecordScene::Unload() {
    // Has to come before Detach, as it still clears the focus items.
    TearDown();
    m_focus.Detach();
}
