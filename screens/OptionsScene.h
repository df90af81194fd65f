// OptionsScene: the volume, music-and-sounds and ball-effect options (scene 5), opened on top
// of the main menu. Reads the stored options when it becomes current, stores them when it closes;
// the process-wide settings follow the controls at once.
#pragma once

#include <cstdint>

#include "engine/scenes/Scene.h"
#include "engine/widgets/KeyFocus.h"

class CheckBox;
class Slider;

class Session;

class OptionsScene : public Scene {
public:
    static constexpr int32_t kBackground = 282;
    static constexpr int32_t kTitleBar = 221;
    static constexpr int32_t kSliderTrack = 197;
    static constexpr int32_t kSliderKnob = 199;
    static constexpr int32_t kCheckBoxPicture = 200;
    static constexpr int32_t kSliderTag = 777;
    static constexpr int32_t kMenuTag = 301;
    static constexpr int32_t kPlayTag = 302;

    // `session` outlives the scene.
    explicit OptionsScene(Session& session);

    // Builds the pictures, the slider, the panels, the labels and the three check boxes.
    void Load() override;
    // Stops the slider listening; the sprites go with the scene.
    void Unload() override;
    // Loads the stored options into the controls (read-or-write-default).
    void Activate() override;
    // Stores the controls' values and takes over the music setting.
    void Deactivate() override;
    void Update() override {}
    bool UpdateIsIdle() const override { return true; }
    // Menu and Play; the check boxes and the slider handle their own taps.
    void SpriteTapped(Sprite* sprite, int32_t x, int32_t y) override;
    // Up / Down / Tab choose a control, Enter or Space taps it, Left / Right move the volume
    // knob (by tapping the track beside it), Escape is Menu, F1 the controls card.
    void KeyDown(int32_t key, const KitKeyList* keys) override;
    bool InterceptInput(const InputEvent& event) override;
    // How far Left or Right moves the knob, in pixels of the track.
    static constexpr int32_t kVolumeKeyStep = 4;

    Slider* VolumeSlider() const { return m_slider; }
    CheckBox* MusicBox() const { return m_musicBox; }
    CheckBox* BurstBox() const { return m_burstBox; }
    CheckBox* HidingBox() const { return m_hidingBox; }

private:
    Session& m_session;
    static OptionsScene* From(Scene* scene);
    static void OnVolumeChanged(Scene* scene, Slider* slider);
    static void OnMusicToggled(Scene* scene, CheckBox* box);
    static void OnBurstToggled(Scene* scene, CheckBox* box);
    static void OnHidingToggled(Scene* scene, CheckBox* box);

    Slider* m_slider = nullptr;
    CheckBox* m_musicBox = nullptr;
    CheckBox* m_burstBox = nullptr;
    CheckBox* m_hidingBox = nullptr;
    KeyFocus m_focus;
};
