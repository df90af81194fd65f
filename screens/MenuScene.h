// MenuScene: the main menu (scene 1), the hub from which a game, the hall of fame, the
// tournaments, the options and the help are reached, and the program is left.
#pragma once

#include <cstdint>

#include "engine/scenes/Scene.h"
#include "engine/widgets/KeyFocus.h"

class Session;

class MenuScene : public Scene {
public:
    static constexpr int32_t kMenuPicture = 126;
    // Entry codes, carried by the hot-spots' tags.
    static constexpr int32_t kPlayTag = 100;
    static constexpr int32_t kHallOfFameTag = 101;
    static constexpr int32_t kHelpTag = 102;
    static constexpr int32_t kOptionsTag = 103;
    static constexpr int32_t kTournamentsTag = 104;
    static constexpr int32_t kExitTag = 106;

    // `session` outlives the scene.
    explicit MenuScene(Session& session);

    // The menu picture and one invisible hot-spot per entry.
    void Load() override;
    void Unload() override;
    // Starts the music (again, when a game or a silent screen stopped it).
    void Activate() override;
    void Deactivate() override {}
    void Update() override {}
    bool UpdateIsIdle() const override { return true; }
    // The entry under the tapped hot-spot: click, then its screen (or the end of the program).
    void SpriteTapped(Sprite* sprite, int32_t x, int32_t y) override;
    // Up / Down / Tab choose an entry, Enter or Space taps it, F1 the controls card.
    void KeyDown(int32_t key, const KitKeyList* keys) override;
    bool InterceptInput(const InputEvent& event) override;
    const KeyFocus& Focus() const { return m_focus; }

private:
    Session& m_session;
    KeyFocus m_focus;
};
