// TournamentScene: the tournament screen (scene 9), where the player chooses what to play: the
// local table or one of the tournaments received from the tournament server. The list view shows
// eleven rows at a time with the current tournament in green, the current one's title and end
// in the footer, and Menu, Synchronize..., Hof and Play. Synchronize... opens the login panel
// (user name and password fields over the on-screen keyboard); its own Synchronize... runs the
// synchronisation (TournamentSync) on a worker thread.
//
// Desktop additions: the login panel has a third line, "Server :", with the tournament server in
// effect, edited with the same keyboard; a changed server is stored when the player synchronises
// (settings/ServerAddress.h). A join link (settings/JoinLink.h) opens the login panel with its
// server filled in, after asking when it would change a stored server. Before the password first
// goes to a plain-HTTP server that is not this machine, the screen says once that it travels
// unprotected. Typed characters go into the focused login field, Tab moves the focus between the
// fields, Enter in the login panel synchronises, and the Up and Down keys and the
// mouse wheel scroll the list like the arrows. A row or footer of a tournament that has not
// started shows "from" and its start where the others show "till" and the end, and a title too
// long for its bar is shortened with "..." so that the time is never cut.
//
// Threads: everything of the scene runs on the frame loop. During a synchronisation a worker makes
// the requests and the tournament records' changes and hands each step's message to the frame
// loop, which shows it (TournamentSync); the one cross-thread action is the frame loop's close of
// the client (ClientSlot below).
// Depends on the engine's scenes and widgets, the tournament records and the HTTP client.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/PtrArray.h"
#include "base/WString.h"
#include "engine/scenes/Scene.h"
#include "engine/widgets/KeyFocus.h"
#include "settings/ServerAddress.h"

class HttpClient;
class KitBitmapFont;
class Sprite;
class TextField;
class TextLabel;
struct TournamentRecord;

class Session;

class TournamentScene : public Scene {
public:
    static constexpr int32_t kFont = 328;
    static constexpr int32_t kArrowPicture = 327;
    static constexpr int32_t kKeyboardFont = 201;
    static constexpr int32_t kFieldFont = 194;
    static constexpr int32_t kRowsShown = 11;
    // The widest row and footer texts: each stays inside its bar's outline with a pixel to spare.
    static constexpr int32_t kRowTextWidth = 5 + 235 - 7 - 2;
    static constexpr int32_t kFooterTextWidth = 5 + 230 - 8 - 2;
    static constexpr int32_t kMaxFieldLength = 32;
    // As long as any address the game takes, so that a joined server is never cut.
    static constexpr int32_t kMaxServerLength = ServerAddress::kMaxLength;

    // Control ids.
    static constexpr int32_t kMenuTag = 301;  // Menu in the list view, Cancel in the login panel
    static constexpr int32_t kHofTag = 302;
    static constexpr int32_t kPlayTag = 303;
    static constexpr int32_t kFirstArrowTag = 304;   // shows the next tournament
    static constexpr int32_t kSecondArrowTag = 305;  // shows the previous tournament
    static constexpr int32_t kSynchronizeTag = 306;
    static constexpr int32_t kFirstRowTag = 307;
    static constexpr int32_t kChangeServerTag = 320;  // the join question's answers
    static constexpr int32_t kKeepServerTag = 321;
    static constexpr int32_t kKeyboardTagBase = 1000;

    // The handheld's key codes the screen answers.
    static constexpr int32_t kKeyTab = 0x09;
    static constexpr int32_t kKeyEnter = 0x0D;
    static constexpr int32_t kKeyEscape = 0x1B;
    static constexpr int32_t kKeyUp = 0x26;
    static constexpr int32_t kKeyDown = 0x28;

    // `session` outlives the scene.
    explicit TournamentScene(Session& session);
    ~TournamentScene() override;

    // Takes the font; the scroll offset starts at 0.
    void Load() override;
    void Unload() override;
    // Leaves login mode and builds the list view.
    void Activate() override;
    // Removes the list view (and a login panel left open).
    void Deactivate() override;
    // Takes a join that waits (see TakeJoin).
    void Update() override;
    // Idle while no join waits (an idle loop still looks at least ten times a second).
    bool UpdateIsIdle() const override;
    // The controls: Menu/Cancel, Hof, Play, the arrows, Synchronize... and the rows.
    void SpriteTapped(Sprite* sprite, int32_t x, int32_t y) override;
    // The list view: Up / Down / Tab move the focus frame over the arrows, the rows and the
    // buttons (past the first or last row shown, the list scrolls), Enter or Space taps the
    // framed one, Escape is Menu. The login panel: Tab moves between the fields as before, the
    // arrows move the frame over the fields, the keys and the buttons, Enter taps the framed one
    // (with no frame it synchronises), Space types, Escape is Cancel. F1 the controls card.
    void KeyDown(int32_t key, const KitKeyList* keys) override;
    // The join question takes every event while it shows; otherwise the key focus.
    bool InterceptInput(const InputEvent& event) override;
    // Typing into the focused login field (8 = Backspace).
    void CharTyped(int32_t character) override;
    // The mouse wheel: a turn away from the user scrolls towards the first tournament.
    void Wheel(int32_t steps) override;

    // Rebuilds the list view from the registry.
    void RebuildListView();
    // Opens and closes the login panel (with its keyboard and fields).
    void OpenLoginPanel();
    void CloseLoginPanel();
    // Chooses the tournament at list index k (0 when k is outside the list) and stores it.
    void ChooseRow(int32_t index);
    // The arrows' actions; true when the offset moved.
    bool ScrollForward();
    bool ScrollBack();

    bool LoginMode() const { return m_loginMode; }
    int32_t ScrollOffset() const { return m_scrollOffset; }
    TextField* NameField() const { return m_nameField; }
    TextField* PasswordField() const { return m_passwordField; }
    TextField* ServerField() const { return m_serverField; }
    // A join's server: asked about when it would change a stored one (Enter or "Change" changes
    // it, Escape or "Keep" keeps the stored one), then the login panel shows it.
    void TakeJoin(const WString& server);
    bool AskingAboutJoin() const { return m_joinAnswer == JoinAnswer::kWaiting; }
    KitBitmapFont* Font() const { return m_font; }
    const PtrArray<Sprite*>& ScreenSprites() const { return m_screenSprites; }
    const PtrArray<Sprite*>& PanelSprites() const { return m_panelSprites; }

    // The client of a running synchronisation, handed between the worker and the side that
    // waits for it. The mutex guards the pointer's lifetime, so the waiting side's Close never
    // meets a client the worker is releasing; the gone mark is an atomic the worker reads
    // before every request.
    class ClientSlot {
    public:
        ClientSlot();
        ~ClientSlot();
        // Worker: makes the client (released first when there is one).
        HttpClient* Create();
        // The client or null; only the worker may use what it gives.
        HttpClient* Get() const;
        // Closes and releases the client; nothing when there is none. Called exactly once per
        // client: by the worker at the end of a run, or by the waiting side after a time-out.
        void Release();
        // Any thread: closes the client (a request blocked on it fails at once) and marks it gone.
        void CloseAsGone();
        bool Gone() const { return m_gone.load(); }
        void ClearGone() { m_gone.store(false); }

    private:
        mutable std::mutex m_mutex;
        std::unique_ptr<HttpClient> m_client;
        std::atomic<bool> m_gone{false};
    };
    ClientSlot& Client() { return m_client; }

private:
    Session& m_session;
    // Adds to the scene and to the list view's sprites.
    Sprite* KeepScreen(Sprite* sprite);
    Sprite* KeepPanel(Sprite* sprite);
    void BuildListView();
    void RemoveListView();
    void AddText(PtrArray<Sprite*>& list, const WString& text, int32_t x, int32_t y, int32_t layer,
                 int32_t verticalAnchor);
    void AddButton(PtrArray<Sprite*>& list, int32_t x, int32_t y, int32_t width, int32_t height,
                   int32_t layer, uint32_t fill, int32_t opacity, uint32_t outline, int32_t tag);
    // Tab and taps: the other field gets the focus.
    void MoveFocus();
    // The key focus's items: the list view's arrows, rows and buttons, or the login panel's fields,
    // keys and buttons; the focus keeps its place.
    void FillListFocus();
    void FillPanelFocus();
    // Up on the first row or Down on the last one scrolls the list, when it can; true if it did.
    bool ScrollAtEdge(int32_t key);
    // Play for a tournament that has not started: its start shows in the status panel for an
    // error message's time and nothing is played. True when Play was refused so.
    bool RefusedNotStarted();
    void StartSynchronization();
    // The server field's address, stored when it differs from the one in effect. False (said in
    // the status panel, nothing else changed) when it is not an address.
    bool ApplyServerField();
    // Says once per server that the password travels unprotected to a plain-HTTP server that is
    // not this machine.
    void WarnPlainServerOnce();
    // Shows `text` in the status panel for an error message's time.
    void ShowStatus(const WString& text);

    PtrArray<Sprite*> m_screenSprites;
    PtrArray<Sprite*> m_panelSprites;
    KitBitmapFont* m_font = nullptr;
    int32_t m_scrollOffset = 0;
    bool m_loginMode = false;
    TextField* m_nameField = nullptr;
    TextField* m_passwordField = nullptr;
    TextField* m_serverField = nullptr;
    enum class JoinAnswer { kNone, kWaiting, kChange, kKeep };
    JoinAnswer m_joinAnswer = JoinAnswer::kNone;
    PtrArray<Sprite*> m_joinButtons;
    ClientSlot m_client;
    KeyFocus m_focus;
    // Where the list view's focus is while its sprites are rebuilt or the login panel is open.
    KeyFocus::Position m_listFocus;
};

// What a line says of the tournament's time at `now`: "  till  " and the end written
// month/day/year hour:minute (or "..."), or before its start "  from  " and the start.
WString WhenText(const TournamentRecord& record, int32_t now);
// A line of the list (a row, or the current tournament in the footer): `lead` (the row number
// and id, or the id), the title and WhenText. The title gives way, shortened with "...", when
// the line would be wider than `maxWidth` at `font`: the time is never cut.
WString TournamentLine(const WString& lead, const TournamentRecord& record, int32_t now, KitBitmapFont* font,
                       int32_t maxWidth);
