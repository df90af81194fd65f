// HelpScene: the rules of the game as one picture (scene 3), with the Play and Menu corner
// buttons.
#pragma once

#include <cstdint>

#include "engine/scenes/Scene.h"
#include "engine/widgets/KeyFocus.h"

class Session;

class HelpScene : public Scene {
public:
    static constexpr int32_t kBackground = 282;
    static constexpr int32_t kTitleBar = 284;
    static constexpr int32_t kRules = 131;
    static constexpr int32_t kMenuTag = 301;
    static constexpr int32_t kPlayTag = 302;

    // `session` outlives the scene.
    explicit HelpScene(Session& session);

    // The background, the title bar, the colour-keyed rules and the two corner hot-spots.
    void Load() override;
    void Unload() override;
    void Activate() override;
    void Deactivate() override {}
    void Update() override {}
    bool UpdateIsIdle() const override { return true; }
    // Menu and Play; the rules picture is not a button.
    void SpriteTapped(Sprite* sprite, int32_t x, int32_t y) override;
    // Up / Down / Tab between Play and Menu, Enter or Space taps, Escape is Menu, F1 the card.
    void KeyDown(int32_t key, const KitKeyList* keys) override;
    bool InterceptInput(const InputEvent& event) override;

private:
    Session& m_session;
    KeyFocus m_focus;
};
