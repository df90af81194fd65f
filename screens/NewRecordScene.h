// NewRecordScene: the name entry after a local game that entered the first seven places
// (scene 100). Shows the place, score and date of the new entry, lets the player type the name
// on the on-screen keyboard (or the physical one) and stores it with OK.
#pragma once

#include <cstdint>

#include "base/PtrArray.h"
#include "engine/scenes/Scene.h"
#include "engine/widgets/KeyFocus.h"

class ScoreTable;
class Sprite;
class TextField;
class TournamentList;
struct ScoreRecord;
struct TournamentRecord;

class Session;

class NewRecordScene : public Scene {
public:
    static constexpr int32_t kKeyboardFont = 201;
    static constexpr int32_t kOkTag = 333;
    static constexpr int32_t kMaxNameLength = 10;

    // `session` outlives the scene.
    explicit NewRecordScene(Session& session);
    ~NewRecordScene() override;

    // Joins the key focus to the screen.
    void Load() override;
    // Lets go of whatever a visit left (the window closed on this screen).
    void Unload() override;
    // Loads the entry and builds the panel, the texts, the keyboard and the name field.
    void Activate() override;
    // Tears down what is left when the screen closes any other way than OK.
    void Deactivate() override;
    void Update() override {}
    bool UpdateIsIdle() const override { return true; }
    // Keys go to the keyboard; every tap clicks; OK stores the name and opens the hall of fame.
    void SpriteTapped(Sprite* sprite, int32_t x, int32_t y) override;
    // Physical keyboard typing into the name field, under the on-screen keys' limits.
    void CharTyped(int32_t character) override;
    // The arrows and Tab move over the on-screen keys and OK, Enter taps the focused one (OK
    // while no focus is shown), F1 the controls card; Space types.
    void KeyDown(int32_t key, const KitKeyList* keys) override;
    bool InterceptInput(const InputEvent& event) override;
    const KeyFocus& Focus() const { return m_focus; }

    TextField* NameField() const { return m_nameField; }
    // Sprites of the screen's own (not the keyboard's), for tests.
    const PtrArray<Sprite*>& OwnSprites() const { return m_own; }

private:
    Session& m_session;
    void AddOwn(Sprite* sprite);
    void StoreName();
    void TearDown();

    TournamentList* m_list = nullptr;
    ScoreTable* m_table = nullptr;
    TournamentRecord* m_tournament = nullptr;
    ScoreRecord* m_entry = nullptr;
    TextField* m_nameField = nullptr;
    PtrArray<Sprite*> m_own;
    Sprite* m_okButton = nullptr;
    KeyFocus m_focus;
};
