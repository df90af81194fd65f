// StartScene: the first scene of every run (scene 0). Loads the shared sounds and fonts, reads
// the stored options, plays the introduction (logo, title with music, the two characters),
// builds every other scene once and hands over to the main menu.
#pragma once

#include <cstdint>

#include "engine/scenes/Scene.h"

class FrameAnimator;
class PictureSprite;

class Session;

class StartScene : public Scene {
public:
    // Picture and sound numbers of the introduction.
    static constexpr int32_t kTitlePicture = 202;
    static constexpr int32_t kLogoPicture = 218;
    static constexpr int32_t kFirstCharacterPicture = 272;
    static constexpr int32_t kSecondCharacterPicture = 273;
    static constexpr int32_t kMusicSound = 285;
    static constexpr int32_t kClickSound = 302;
    static constexpr int32_t kLargeFont = 195;
    static constexpr int32_t kSmallFont = 194;

    // `session` outlives the scene.
    explicit StartScene(Session& session);
    ~StartScene() override;

    // Sounds, the hidden introduction sprites, both fonts, then the stored options in order.
    void Load() override;
    // Forgets the introduction sprites (the scene releases what is left).
    void Unload() override;
    void Activate() override {}
    void Deactivate() override {}
    // Runs the whole introduction in its first call and switches to the menu.
    void Update() override;
    // Enter, Space and Escape skip the introduction (taps stay thrown away).
    bool KeyActsAsTap(int32_t key) const override;

private:
    Session& m_session;
    // A non-interactive wait: frames drawn and animated, taps thrown away. A skip key ends it
    // and every later wait of the introduction at once.
    void Wait(int32_t ms);
    void ReadStoredOptions();

    PictureSprite* m_title = nullptr;
    PictureSprite* m_firstCharacter = nullptr;
    PictureSprite* m_secondCharacter = nullptr;
    FrameAnimator* m_firstAnimator = nullptr;
    FrameAnimator* m_secondAnimator = nullptr;
    bool m_introDone = false;
    bool m_skipped = false;
};
