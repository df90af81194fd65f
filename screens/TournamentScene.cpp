// TournamentScene: the list view, the login panel, the controls and the desktop keys.
//
// Sections: the client slot; lifecycle; the list view; the login panel; input.
#include "screens/TournamentScene.h"

#include <algorithm>

#include "base/Log.h"
#include "engine/resources/ResourceCache.h"
#include "engine/scenes/FrameHost.h"
#include "engine/scenes/InputEvent.h"
#include "engine/scenes/SceneStack.h"
#include "engine/sprites/PictureSprite.h"
#include "engine/widgets/MeasureText.h"
#include "engine/widgets/OnScreenKeyboard.h"
#include "engine/widgets/RectWidget.h"
#include "engine/widgets/TextField.h"
#include "engine/widgets/TextLabel.h"
#include "game/Session.h"
#include "platform/Clock.h"
#include "screens/HallOfFameScene.h"
#include "screens/ScreenParts.h"
#include "screens/StatusPanel.h"
#include "screens/TournamentSync.h"
#include "settings/JoinLink.h"
#include "settings/ServerAddress.h"
#include "settings/StoredSettings.h"
#include "tournament/CurrentTournament.h"
#include "tournament/HttpClient.h"
#include "tournament/RegistryStore.h"
#include "tournament/TournamentList.h"
#include "tournament/TournamentRecord.h"

namespace {

constexpr uint32_t kBarColour = 0x00D3FF;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kGreen = 0x0FA300;
constexpr uint32_t kGrey = 0x646464;
constexpr uint32_t kKeyColour = 0xC8C8C8;
constexpr uint32_t kPanelOutline = 0x50BEFA;
// Row bars lie on 99 and their text on 100, both under kPanelLayer, so the login panel's cover
// hides the list without removing it.
constexpr int32_t kRowLayer = 99;
constexpr int32_t kPanelLayer = 1000;
// The keyboard and the fields share 1003, above the panel's labels on 1002. TakeJoin puts its
// question ten layers higher, so that it shows over an open login panel.
constexpr int32_t kKeyboardLayer = 1003;
// The login panel's fields: "User password :" in the scene's font ends at x 95.
constexpr int32_t kFieldX = 99;
// 99 + 136 = 235, so a field ends five pixels short of the 240 wide screen.
constexpr int32_t kFieldWidth = 136;
constexpr int32_t kFieldHeight = 21;
// With a height of 21 the fields end at y 65, 101 and 127, so none reaches the next one.
constexpr int32_t kNameFieldY = 44;
constexpr int32_t kPasswordFieldY = 80;
constexpr int32_t kServerFieldY = 106;
// The hive value naming the plain-HTTP server the player was last told about.
constexpr const char16_t* kPlainWarnedName = u"PLAIN_HTTP_WARNED";
// How long the unprotected-password notice shows (a tap ends it sooner).
constexpr int32_t kPlainNoticeMs = 5000;

}  // namespace

WString WhenText(const TournamentRecord& record, int32_t now) {
    // RefusedNotStarted uses the same test, so a line that reads "from" belongs to a tournament
    // that Play turns down, unless the start passes after the line was drawn.
    if (!TournamentStarted(record, now))
        return WString(u"  from  ") + ScreenParts::DateTimeText(record.start);
    return WString(u"  till  ") + ScreenParts::DateTimeText(record.end);
}

WString TournamentLine(const WString& lead, const TournamentRecord& record, int32_t now, KitBitmapFont* font,
                       int32_t maxWidth) {
    const WString when = WhenText(record, now);
    // The title gets what the fixed parts leave: of a row's 231 pixels, a lead of 30 and a time of
    // 90 leave it 111.
    const int32_t room = maxWidth - MeasureText(lead, font, 0).width - MeasureText(when, font, 0).width;
    return lead + ShortenToWidth(record.title, font, 0, room) + when;
}

// ---------------------------------------------------------------------------------------------
// The client slot

TournamentScene::ClientSlot::ClientSlot() = default;
TournamentScene::ClientSlot::~ClientSlot() = default;

HttpClient* TournamentScene::ClientSlot::Create() {
    // Release takes the mutex itself, and a std::mutex cannot be locked twice by one thread, so
    // this call must stay ahead of the lock below.
    Release();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_client = std::make_unique<HttpClient>();
    return m_client.get();
}

HttpClient* TournamentScene::ClientSlot::Get() const {
    // The lock covers only the reading of the pointer. It does not keep the client alive after the
    // return, which is why the result is for the worker alone.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_client.get();
}

// The client leaves the slot under the mutex and is destroyed outside it: a CloseAsGone that
// holds the mutex has finished its Close before the worker can take the client away.
void TournamentScene::ClientSlot::Release() {
    std::unique_ptr<HttpClient> client;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The move leaves the slot empty, so a second Release finds nothing to close and a later
        // CloseAsGone only sets the mark.
        client = std::move(m_client);
    }
    // Close runs with the mutex free, so a slow close holds up neither Get nor CloseAsGone. The
    // local pointer destroys the client when the function returns.
    if (client) client->Close();
}

void TournamentScene::ClientSlot::CloseAsGone() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_client) m_client->Close();
    // The mark is set even when the slot is empty, so a worker that has no client yet can still
    // see it. Create and Release leave it as it is; it stays until ClearGone.
    m_gone.store(true);
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

TournamentScene::TournamentScene(Session& session) : Scene(SceneIds::kTournaments), m_session(session) {}

TournamentScene::~TournamentScene() = default;

void TournamentScene::Load() {
    m_font = GetFont(kFont, u"GIF", 0);
    // The offset is reset here and not in Activate, so activating again without a new Load keeps
    // the place in the list.
    m_scrollOffset = 0;
    m_focus.Attach(this, KeyFocus::SpaceKey::kActivates, KeyFocus::Arrows::kList);
}

// An open login panel goes too (the window may close while it shows, also after a time-out):
// its keyboard and fields must not outlive the scene, and the password is wiped on the way.
void TournamentScene::Unload() {
    // Deactivate may have closed the panel already; the flag is then false and nothing is torn
    // down twice.
    if (m_loginMode) CloseLoginPanel();
    m_focus.Detach();
}

void TournamentScene::Activate() {
    // The flag must be down before BuildListView, which fills the key focus only outside login
    // mode. The default focus position set below is what that filling then restores.
    m_loginMode = false;
    m_client.Release();
    m_listFocus = KeyFocus::Position{};
    BuildListView();
}

void TournamentScene::Deactivate() {
    // The panel goes first: closing it clears m_loginMode and gives the focus back to the list, so
    // RemoveListView then saves and clears that focus before its sprites go.
    if (m_loginMode) CloseLoginPanel();
    RemoveListView();
}

// ---------------------------------------------------------------------------------------------
// The list view

Sprite* TournamentScene::KeepScreen(Sprite* sprite) {
    AddSprite(sprite);
    m_screenSprites.Append(sprite);
    return sprite;
}

// What is kept here goes away in CloseLoginPanel, while KeepScreen's sprites go in RemoveListView.
// A sprite put in the wrong list would outlive its view or vanish too early.
Sprite* TournamentScene::KeepPanel(Sprite* sprite) {
    AddSprite(sprite);
    m_panelSprites.Append(sprite);
    return sprite;
}

void TournamentScene::AddText(PtrArray<Sprite*>& list, const WString& text, int32_t x, int32_t y,
                              int32_t layer, int32_t verticalAnchor) {
    list.Append(ScreenParts::AddLabel(this, text, m_font, x, y, layer, 0, verticalAnchor, 0));
}

// Also draws plain bars and backgrounds: these get tag 0, which SpriteTapped ignores.
void TournamentScene::AddButton(PtrArray<Sprite*>& list, int32_t x, int32_t y, int32_t width, int32_t height,
                                int32_t layer, uint32_t fill, int32_t opacity, uint32_t outline,
                                int32_t tag) {
    RectWidget* button = ScreenParts::AddPanel(this, x, y, width, height, layer, fill, opacity, outline);
    button->tag = tag;
    list.Append(button);
}

void TournamentScene::BuildListView() {
    TournamentList list;
    // The records are read anew on each build, as they are in ScrollForward and ChooseRow, so a
    // build after a synchronisation shows the changed list.
    list.Load(TournamentsPath());
    const TournamentRecord* current = ResolveCurrentTournament(list, m_session.currentTournamentId);

    AddButton(m_screenSprites, 0, 0, 240, 320, 0, 0x000000, 255, kWhite, 0);
    AddButton(m_screenSprites, 5, 7, 230, 17, 1, kBarColour, 100, kBarColour, 0);
    AddText(m_screenSprites, WString(u"Tournaments:"), 7, 9, 2, 0);
    // Picture 327 is not among the resources: the arrows draw nothing, their tap areas work.
    m_screenSprites.Append(AddPictureFromResource(kArrowPicture, u"GIF", 202, 10, 3, 0, 0, 11, 11, false));
    // The tag is on the hot spot, not on the picture below it, so the hot spot is what taps and
    // the key focus find.
    m_screenSprites.Append(ScreenParts::AddHotSpot(this, 202, 10, 11, 11, 4, kFirstArrowTag));
    m_screenSprites.Append(AddPictureFromResource(kArrowPicture, u"GIF", 222, 10, 3, 11, 0, 11, 11, false));
    m_screenSprites.Append(ScreenParts::AddHotSpot(this, 222, 10, 11, 11, 4, kSecondArrowTag));
    AddButton(m_screenSprites, 5, 263, 230, 17, 1, kBarColour, 100, kBarColour, 0);
    // One reading of the clock serves the footer and the rows, so a tournament cannot read "from"
    // in one and "till" in the other.
    const int32_t now = LocalTimeSeconds();
    AddText(m_screenSprites,
            current ? TournamentLine(WString::FromUnsigned(current->id) + u"  ", *current, now, m_font,
                                     kFooterTextWidth)
                    : WString(),
            8, 265, 2, 0);
    AddButton(m_screenSprites, 196, 289, 40, 20, 1, kWhite, 150, kWhite, kPlayTag);
    AddText(m_screenSprites, WString(u"Play"), 207, 300, 2, 1);
    AddButton(m_screenSprites, 150, 289, 40, 20, 1, kWhite, 150, kWhite, kHofTag);
    AddText(m_screenSprites, WString(u"Hof"), 162, 300, 2, 1);
    AddButton(m_screenSprites, 5, 289, 40, 20, 1, kWhite, 150, kWhite, kMenuTag);
    AddText(m_screenSprites, WString(u"Menu"), 11, 300, 2, 1);
    AddButton(m_screenSprites, 53, 289, 80, 20, 1, kWhite, 150, kWhite, kSynchronizeTag);
    AddText(m_screenSprites, WString(u"Synchronize..."), 57, 300, 2, 1);

    // With 14 records and offset 3, eleven rows show; with 8 records and offset 0, eight. Should
    // the list have shrunk below the offset, the count is negative and the loop draws no row.
    int32_t rows = list.Count() - m_scrollOffset;
    if (rows > kRowsShown) rows = kRowsShown;
    for (int32_t i = 0; i < rows; ++i) {
        // The index stays below list.Count() because of the limit above, so the record can be
        // dereferenced without a test.
        const TournamentRecord& record = *list.RecordAt(m_scrollOffset + i);
        const bool isCurrent = static_cast<int32_t>(record.id) == m_session.currentTournamentId;
        const uint32_t colour = isCurrent ? kGreen : kGrey;
        // Bars 17 high stand 19 apart: row 0 starts at y 30 and row 10 at 220, ending at 237,
        // clear of the footer bar at 263. Their tags run from 307 to 317, below the join
        // question's 320.
        AddButton(m_screenSprites, 5, 30 + 19 * i, 235, 17, kRowLayer, colour, 190, colour, kFirstRowTag + i);
        // Id 0 is the local table and gets a name instead of a number. The number in front is the
        // list index, so with offset 3 the top row starts with "3. ".
        const WString name = record.id == 0 ? WString(u"Local") : WString::FromUnsigned(record.id);
        AddText(m_screenSprites,
                TournamentLine(WString::FromInt(i + m_scrollOffset) + u". " + name + u"  ", record, now,
                               m_font, kRowTextWidth),
                7, 32 + 19 * i, kRowLayer + 1, 0);
    }
    // While the login panel is open the focus holds the panel's fields and keys, and a rebuild of
    // the list beneath must not replace them.
    if (!m_loginMode) FillListFocus();
}

void TournamentScene::FillListFocus() {
    m_focus.Clear();
    // Set on every filling, because FillPanelFocus switches the space key to typing.
    m_focus.SetSpaceKey(KeyFocus::SpaceKey::kActivates);
    // Top to bottom as the player reads the screen: the arrows, the rows, the buttons.
    for (int32_t tag : {kFirstArrowTag, kSecondArrowTag})
        for (int32_t i = 0; i < m_screenSprites.Count(); ++i)
            if (m_screenSprites[i]->tag == tag) m_focus.Add(m_screenSprites[i]);
    // BuildListView appends the rows from top to bottom, so one pass in list order gives the focus
    // the same order.
    for (int32_t i = 0; i < m_screenSprites.Count(); ++i) {
        const int32_t tag = m_screenSprites[i]->tag;
        if (tag >= kFirstRowTag && tag < kFirstRowTag + kRowsShown) m_focus.Add(m_screenSprites[i]);
    }
    Sprite* menu = nullptr;
    for (int32_t tag : {kMenuTag, kSynchronizeTag, kHofTag, kPlayTag})
        for (int32_t i = 0; i < m_screenSprites.Count(); ++i)
            if (m_screenSprites[i]->tag == tag) {
                m_focus.Add(m_screenSprites[i]);
                if (tag == kMenuTag) menu = m_screenSprites[i];
            }
    // Escape acts on this sprite, so in the list view it leaves for the menu just as a tap on Menu
    // does.
    m_focus.SetBack(menu);
    m_focus.SetControls(ScreenParts::kTournamentControls);
    // Comes last, since a saved position means something only once the items are back in their
    // places.
    m_focus.Restore(m_listFocus);
}

void TournamentScene::FillPanelFocus() {
    m_focus.Clear();
    m_focus.SetSpaceKey(KeyFocus::SpaceKey::kTypes);
    // The name field has to stay the first item: OpenLoginPanel puts the frame on position 0 and
    // expects it there.
    m_focus.Add(m_nameField);
    m_focus.Add(m_passwordField);
    m_focus.Add(m_serverField);
    if (OnScreenKeyboard* keyboard = OnScreenKeyboard::Instance())
        for (const PtrArray<Sprite*>* keys :
             {&keyboard->KeySet(0), &keyboard->KeySet(1), &keyboard->SpecialKeys()})
            for (int32_t i = 0; i < keys->Count(); ++i)
                if (dynamic_cast<RectWidget*>((*keys)[i])) m_focus.Add((*keys)[i]);
    // Cancel and the list view's Menu share a tag and are both in the scene now. Searching only
    // the panel's sprites finds the right one.
    Sprite* cancel = nullptr;
    for (int32_t tag : {kMenuTag, kSynchronizeTag})
        for (int32_t i = 0; i < m_panelSprites.Count(); ++i)
            if (m_panelSprites[i]->tag == tag) {
                m_focus.Add(m_panelSprites[i]);
                if (tag == kMenuTag) cancel = m_panelSprites[i];
            }
    m_focus.SetBack(cancel);
    m_focus.SetControls(ScreenParts::kLoginControls);
}

void TournamentScene::RemoveListView() {
    // Outside login mode the focus points at the sprites about to go, so its place is saved and it
    // is emptied first. In login mode it belongs to the panel, and m_listFocus already holds the
    // list's place, saved by OpenLoginPanel.
    if (!m_loginMode) {
        m_listFocus = m_focus.Save();
        m_focus.Clear();
    }
    for (int32_t i = m_screenSprites.Count() - 1; i >= 0; --i) RemoveSprite(m_screenSprites[i]);
    m_screenSprites.Clear();
    RemovePictures(kArrowPicture);
}

void TournamentScene::RebuildListView() {
    RemoveListView();
    BuildListView();
}

bool TournamentScene::ScrollForward() {
    TournamentList list;
    list.Load(TournamentsPath());
    // Stops when the last record is on screen: with 14 records the offset goes no further than 3,
    // as 3 + 11 reaches the count.
    if (m_scrollOffset + kRowsShown >= list.Count()) return false;
    ++m_scrollOffset;
    RebuildListView();
    return true;
}

bool TournamentScene::ScrollBack() {
    if (m_scrollOffset <= 0) return false;
    --m_scrollOffset;
    RebuildListView();
    return true;
}

void TournamentScene::ChooseRow(int32_t index) {
    TournamentList list;
    list.Load(TournamentsPath());
    const TournamentRecord* record = list.RecordAt(index);
    // The id must be in the session before the rebuild, which reads it to colour the row green and
    // to write the footer.
    m_session.currentTournamentId = record ? static_cast<int32_t>(record->id) : 0;
    RebuildListView();
    StoredSettings().Write(StoredSettings::kCurrentTournament,
                           static_cast<uint32_t>(m_session.currentTournamentId));
}

// ---------------------------------------------------------------------------------------------
// The login panel

void TournamentScene::OpenLoginPanel() {
    // Call this only with the panel closed, as both callers check. A second call would save the
    // panel's own focus over the list's place.
    m_loginMode = true;
    // The list view is not taken down; this opaque sheet hides it, so closing the panel only has
    // to remove the panel's own sprites.
    RectWidget* cover =
        new RectWidget(0, 0, kPanelLayer, 240, 320, 0x000000, {.visible = true, .enabled = true});
    cover->SetOpacity(255);
    KeepPanel(cover);
    AddText(m_panelSprites, WString(u"LOGIN"), 87, 13, kPanelLayer + 2, 0);
    // Each label sits level with its field (21 high, the labels 17); the fields start in one
    // column after the longer label.
    AddText(m_panelSprites, WString(u"User name :"), 7, kNameFieldY + 2, kPanelLayer + 2, 0);
    AddText(m_panelSprites, WString(u"User password :"), 7, kPasswordFieldY + 2, kPanelLayer + 2, 0);
    AddText(m_panelSprites, WString(u"Server :"), 7, kServerFieldY + 2, kPanelLayer + 2, 0);
    // Cancel and Synchronize... reuse the list view's tags; SpriteTapped tells the two uses apart
    // by m_loginMode.
    AddButton(m_panelSprites, 14, 235, 60, 17, kPanelLayer + 1, 0x011EC8, 100, kPanelOutline, kMenuTag);
    AddText(m_panelSprites, WString(u"Cancel"), 27, 237, kPanelLayer + 2, 0);
    AddButton(m_panelSprites, 105, 235, 100, 17, kPanelLayer + 1, kGreen, 100, kPanelOutline,
              kSynchronizeTag);
    AddText(m_panelSprites, WString(u"Synchronize..."), 125, 237, kPanelLayer + 2, 0);

    // A keyboard still there is destroyed first, because Instance gives just one and the fields
    // below must belong to the new one.
    OnScreenKeyboard::Destroy();
    OnScreenKeyboard* keyboard = OnScreenKeyboard::Create(kKeyboardFont, kKeyColour, kKeyColour, 120,
                                                          kKeyboardTagBase, 29, 140, kKeyboardLayer);
    WString alias;
    RegistryStore store;
    // When the game key cannot be opened, the alias stays empty and so does the name field.
    if (store.OpenGameKey()) store.ReadString(u"USER_ALIAS", alias);
    // The factory puts a field one layer above the one it is given.
    m_nameField = keyboard->CreateTextField(kFieldFont, kFieldX, kNameFieldY, kKeyboardLayer - 1, kFieldWidth,
                                            kFieldHeight, alias, kMaxFieldLength, 0);
    m_nameField->SetBorder(true, kKeyColour);
    // The password starts empty at each opening; unlike the name and the server, no stored value
    // is filled in.
    m_passwordField = keyboard->CreateTextField(kFieldFont, kFieldX, kPasswordFieldY, kKeyboardLayer - 1,
                                                kFieldWidth, kFieldHeight, WString(), kMaxFieldLength, 0);
    m_passwordField->SetBorder(true, kKeyColour);
    m_passwordField->SetPassword(true);
    m_serverField =
        keyboard->CreateTextField(kFieldFont, kFieldX, kServerFieldY, kKeyboardLayer - 1, kFieldWidth,
                                  kFieldHeight, ServerAddress::Current(), kMaxServerLength, 0);
    m_serverField->SetBorder(true, kKeyColour);
    SetFocusedTextField(m_nameField);
    // The list's place is saved before FillPanelFocus empties the focus. CloseLoginPanel restores
    // it.
    m_listFocus = m_focus.Save();
    FillPanelFocus();
    // A panel opened by keys shows its frame (on the name field) at once.
    m_focus.Restore(KeyFocus::Position{0, m_listFocus.shown});
}

void TournamentScene::CloseLoginPanel() {
    m_loginMode = false;
    // Read before Clear, so that the list view shows its frame afterwards if the panel was showing
    // one, whatever it did before the panel opened.
    const bool shown = m_focus.FrameShown();
    // The focus lets go of the fields, keys and buttons before they are destroyed below.
    m_focus.Clear();
    // The fields go with the keyboard; the password is overwritten before its memory is freed.
    // They are the keyboard's: touched only while it is still here (whoever destroyed it took
    // them along).
    const OnScreenKeyboard* keyboard = OnScreenKeyboard::Instance();
    if (keyboard && keyboard->GetScene() == this) {
        if (m_passwordField) m_passwordField->WipeText();
        OnScreenKeyboard::DestroyOn(this);
    }
    // The fields are gone, and the null pointers say so: ApplyServerField, for one, takes a null
    // server field to mean there is nothing to apply.
    m_nameField = m_passwordField = m_serverField = nullptr;
    for (int32_t i = m_panelSprites.Count() - 1; i >= 0; --i) RemoveSprite(m_panelSprites[i]);
    m_panelSprites.Clear();
    m_listFocus.shown = shown;
    FillListFocus();
}

// ---------------------------------------------------------------------------------------------
// Input

void TournamentScene::SpriteTapped(Sprite* sprite, int32_t x, int32_t y) {
    (void)x, (void)y;
    // The keyboard sees the tap first and the switch below sees it too. In login mode only Cancel
    // and Synchronize... do anything there.
    if (m_loginMode) {
        if (OnScreenKeyboard* keyboard = OnScreenKeyboard::Instance()) keyboard->HandleTap(sprite);
    }
    const int32_t tag = sprite->tag;
    if (tag == 0) return;
    m_session.Click();
    switch (tag) {
        case kMenuTag:
            if (m_loginMode) {
                CloseLoginPanel();
            } else {
                SetLeaving(true);
                SceneStack::SwitchTo(SceneIds::kMenu);
            }
            break;
        case kHofTag:
            if (m_loginMode) break;
            m_session.hallOfFameFromTournaments = true;
            SetLeaving(true);
            SceneStack::SwitchTo(SceneIds::kHallOfFame);
            break;
        case kPlayTag:
            // The order matters: RefusedNotStarted may put up a message and wait, which must not
            // happen over the login panel.
            if (m_loginMode || RefusedNotStarted()) break;
            SetLeaving(true);
            SceneStack::SwitchTo(SceneIds::kGame);
            break;
        case kFirstArrowTag:
            if (!m_loginMode) ScrollForward();
            break;
        case kSecondArrowTag:
            if (!m_loginMode) ScrollBack();
            break;
        case kSynchronizeTag:
            if (m_loginMode)
                StartSynchronization();
            else
                OpenLoginPanel();
            break;
        default:
            // Row tags count from the top row shown, and the offset turns them into list indexes:
            // tag 309 with offset 3 gives 309 - 307 + 3 = 5.
            if (!m_loginMode && tag >= kFirstRowTag && tag < kFirstRowTag + kRowsShown + 1)
                ChooseRow(tag - kFirstRowTag + m_scrollOffset);
            break;
    }
}

bool TournamentScene::RefusedNotStarted() {
    TournamentList list;
    list.Load(TournamentsPath());
    const TournamentRecord* current = ResolveCurrentTournament(list, m_session.currentTournamentId);
    if (TournamentStarted(*current, LocalTimeSeconds())) return false;
    // The panel lives as long as this call: RunFor keeps the frames going while it shows, and its
    // destructor takes it off the scene on return.
    StatusPanel panel(*this, m_font);
    panel.SetText(StartsText(*current));
    RunFor(TournamentSync::kErrorMs, {.stopOnTap = true, .animate = true});
    // An Enter or a tap made while the start showed is not a second Play.
    DiscardInput();
    return true;
}

void TournamentScene::StartSynchronization() {
    // The typed server must be in effect before the next two steps, since the warning asks
    // ServerAddress::Current(). An address that does not parse ends the attempt here, before a
    // request is made.
    if (!ApplyServerField()) {
        DiscardInput();
        return;
    }
    WarnPlainServerOnce();
    TournamentSync::Run(*this);
    // Keys and taps queued while the run showed its messages are not commands for what follows
    // (an Enter pressed during the run would start another one).
    DiscardInput();
}

// Returns only when the time is up or a tap ends it, so input may have piled up meanwhile.
// StartSynchronization discards it after a refused address.
void TournamentScene::ShowStatus(const WString& text) {
    StatusPanel panel(*this, m_font);
    panel.SetText(text);
    RunFor(TournamentSync::kErrorMs, {.stopOnTap = true, .animate = true});
}

bool TournamentScene::ApplyServerField() {
    if (!m_serverField) return true;
    const WString typed = m_serverField->Text();
    // An unedited field needs neither a check nor a write to the settings.
    if (typed == ServerAddress::Current()) return true;
    // The null outputs make this a pure test of the form; the parts of the address are not needed
    // here.
    if (!ServerAddress::Parse(typed, nullptr, nullptr)) {
        ShowStatus(WString(u"ERROR: Server must be\n[https://]HOST[:PORT]"));
        return false;
    }
    // A failed write is only logged and the result is still true, because the address holds for
    // this run and the synchronisation can go on.
    if (!ServerAddress::Store(typed))
        LogMessage(LogLevel::kWarning, "SETTINGS: the server could not be stored; it is used for this run");
    return true;
}

void TournamentScene::WarnPlainServerOnce() {
    const WString server = ServerAddress::Current();
    if (!ServerAddress::IsPlainRemote(server)) return;
    RegistryStore store;
    WString warned;
    // Only the last server warned about is remembered, so going from A to B and back to A shows
    // the notice again. If the value cannot be read, the notice shows too.
    if (store.OpenGameKey() && store.ReadString(kPlainWarnedName, warned) && warned == server) return;
    StatusPanel panel(*this, m_font);
    panel.SetText(WString(u"Your password travels unprotected to ") + TournamentSync::ServerAddressText() +
                  u" (plain http). Ask the club for an https:// address.");
    RunFor(kPlainNoticeMs, {.stopOnTap = true, .animate = true});
    DiscardInput();
    store.WriteString(kPlainWarnedName, server);
}

// A waiting join makes the scene busy, so that Update gets its turn to take it.
bool TournamentScene::UpdateIsIdle() const {
    return !JoinLink::Pending();
}

void TournamentScene::Update() {
    // TakeJoin keeps frames running while it asks, and Update may be reached from there. The first
    // test keeps a second link from opening a question inside the first; that link stays pending
    // until the answer is dealt with.
    if (m_joinAnswer != JoinAnswer::kNone || !JoinLink::Pending()) return;
    WString server;
    if (JoinLink::Take(&server)) TakeJoin(server);
}

void TournamentScene::TakeJoin(const WString& server) {
    const WString stored = ServerAddress::Stored();
    // With no stored server, or with the same one, nothing would be lost, so the join goes ahead
    // without a question.
    if (!stored.IsEmpty() && !ServerAddress::SameServer(stored, server)) {
        // The question: the status panel's box with two buttons under it.
        PtrArray<Sprite*>& buttons = m_joinButtons;
        // The buttons start at y 175, below the status panel's usual box, which ends at 80 + 80 =
        // 160.
        AddButton(buttons, 20, 175, 90, 17, kKeyboardLayer + 10, kGreen, 100, kPanelOutline,
                  kChangeServerTag);
        AddText(buttons, WString(u"Change"), 45, 177, kKeyboardLayer + 11, 0);
        AddButton(buttons, 130, 175, 90, 17, kKeyboardLayer + 10, 0x011EC8, 100, kPanelOutline,
                  kKeepServerTag);
        AddText(buttons, WString(u"Keep"), 160, 177, kKeyboardLayer + 11, 0);
        // From here InterceptInput takes over all input and writes the answer, which the loop
        // below waits for.
        m_joinAnswer = JoinAnswer::kWaiting;
        {
            StatusPanel panel(*this, m_font);
            panel.SetText(WString(u"Change the server to\n") + server + u"?\nNow: " + stored);
            // Closing the window ends the question as Keep, or the frame loop could never finish.
            while (m_joinAnswer == JoinAnswer::kWaiting && !IsLeaving() && !HostQuitting())
                RunFor(20, {.processInput = true, .animate = true});
        }
        for (int32_t i = buttons.Count() - 1; i >= 0; --i) RemoveSprite(buttons[i]);
        buttons.Clear();
        // Only an explicit Change counts: if the window closes, the answer is still kWaiting and
        // is treated as Keep.
        const bool change = m_joinAnswer == JoinAnswer::kChange;
        // Back to kNone on every path, or Update would never take another join.
        m_joinAnswer = JoinAnswer::kNone;
        if (!change) return;
    }
    if (!ServerAddress::Store(server))
        LogMessage(LogLevel::kWarning,
                   "SETTINGS: the joined server could not be stored; it is used for this run");
    // A panel that is already open is kept along with the name and password typed in it; only the
    // server field's text is replaced.
    if (!m_loginMode) OpenLoginPanel();
    m_serverField->SetText(server);
}

void TournamentScene::MoveFocus() {
    if (!m_loginMode) return;
    // The order is name, password, server and round to name again. When none of the three has the
    // focus, the name field gets it.
    TextField* focused = FocusedTextField();
    SetFocusedTextField(focused == m_nameField       ? m_passwordField
                        : focused == m_passwordField ? m_serverField
                                                     : m_nameField);
}

void TournamentScene::KeyDown(int32_t key, const KitKeyList* keys) {
    if (m_loginMode) {
        // Tab keeps moving between the two fields; Enter without a frame synchronises.
        if (key == kKeyTab) {
            MoveFocus();
            return;
        }
        // With a frame showing, Enter falls through to m_focus, which taps the framed control
        // instead.
        if (key == kKeyEnter && !m_focus.FrameShown()) {
            StartSynchronization();
            return;
        }
        m_focus.KeyDown(key, keys);
        return;
    }
    // Scrolling is tried first. When the list cannot move any further, the key goes on to m_focus
    // and moves the frame off the rows.
    if ((key == kKeyUp || key == kKeyDown) && ScrollAtEdge(key)) return;
    m_focus.KeyDown(key, keys);
}

bool TournamentScene::ScrollAtEdge(int32_t key) {
    Sprite* focused = m_focus.FrameShown() ? m_focus.Focused() : nullptr;
    if (!focused) return false;
    // Finds the last row really on screen: with four records that is tag 310, not 317. With no
    // rows it stays -1, the tag of no row.
    int32_t lastRow = -1;
    for (int32_t i = 0; i < m_screenSprites.Count(); ++i) {
        const int32_t tag = m_screenSprites[i]->tag;
        if (tag >= kFirstRowTag && tag < kFirstRowTag + kRowsShown) lastRow = std::max(lastRow, tag);
    }
    // A scroll rebuilds the view and removes the sprite that focused points to, so the result is
    // returned at once. The saved focus position brings the frame back to the same place, now over
    // the neighbouring record.
    if (key == kKeyUp && focused->tag == kFirstRowTag) return ScrollBack();
    if (key == kKeyDown && focused->tag == lastRow) return ScrollForward();
    return false;
}

bool TournamentScene::InterceptInput(const InputEvent& event) {
    if (m_joinAnswer == JoinAnswer::kWaiting) {
        // For a key event x carries the key code; for a press it is the horizontal position.
        if (event.type == kInputKeyDown && (event.x == kKeyEnter || event.x == 'Y'))
            m_joinAnswer = JoinAnswer::kChange;
        else if (event.type == kInputKeyDown && (event.x == kKeyEscape || event.x == 'N'))
            m_joinAnswer = JoinAnswer::kKeep;
        else if (event.type == kInputDown)
            for (int32_t i = 0; i < m_joinButtons.Count(); ++i) {
                Sprite* button = m_joinButtons[i];
                KitRect rect;
                button->GetRect(&rect);
                // The right and bottom edges are outside, so a press between the two buttons
                // answers nothing. The labels are in this list as well, but only the boxes carry
                // the two answer tags.
                const bool hit = event.x >= rect.left && event.x < rect.right && event.y >= rect.top &&
                                 event.y < rect.bottom;
                if (hit && button->tag == kChangeServerTag) m_joinAnswer = JoinAnswer::kChange;
                if (hit && button->tag == kKeepServerTag) m_joinAnswer = JoinAnswer::kKeep;
            }
        // Events that answer nothing are swallowed too, so the screen behind the question cannot
        // react to them.
        return true;
    }
    return m_focus.Intercept(event);
}

void TournamentScene::Wheel(int32_t steps) {
    if (m_loginMode) return;
    // Each step rebuilds the list, and the first refused one ends the loop: three steps back from
    // offset 2 scroll twice and stop at 0.
    for (; steps > 0 && ScrollBack(); --steps) {
    }
    for (; steps < 0 && ScrollForward(); ++steps) {
    }
}

void TournamentScene::CharTyped(int32_t character) {
    if (!m_loginMode) return;
    // Typing hides the frame, so an Enter straight after it synchronises instead of tapping
    // whatever was framed.
    m_focus.Hide();
    TypeIntoFocusedField(character);
}
