// OptionsScene: layout, reading and storing the options, and the controls' handlers.
#include "screens/OptionsScene.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "engine/resources/ResourceCache.h"
#include "engine/scenes/SceneStack.h"
#include "engine/widgets/CheckBox.h"
#include "engine/widgets/RectWidget.h"
#include "engine/widgets/Slider.h"
#include "game/Session.h"
#include "platform/KitBitmapFont.h"
#include "platform/Registry.h"
#include "platform/WindowMessages.h"
#include "screens/ScreenParts.h"
#include "settings/StoredSettings.h"
#include "sound/Sound.h"
#include "sound/SoundService.h"
#include "tournament/StoreNotice.h"

namespace {

constexpr uint32_t kPanelColour = 0xDF006B;
constexpr int32_t kLabelSpacing = -1;
constexpr int32_t kBoxLayer = 100;
// "Effects:", "Hiding Balls:" and "Burst Balls:" lie on the opaque effects panel (layer 3), so
// they are drawn above it rather than on their panel's layer.
constexpr int32_t kEffectsLabelLayer = 4;

void AddSmallLabel(Scene* scene, KitBitmapFont* font, const char16_t* text, int32_t x, int32_t y,
                   int32_t layer) {
    ScreenParts::AddLabel(scene, WString(text), font, x, y, layer, 0, 1, kLabelSpacing);
}

}  // namespace

OptionsScene::OptionsScene(Session& session) : Scene(SceneIds::kOptions), m_session(session) {}

void OptionsScene::Load() {
    using namespace ScreenParts;
    AddPictureFromResource(kBackground, u"GIF", 0, 0, 0, 0, 0, -1, -1, false);
    AddPictureFromResource(kTitleBar, u"GIF", 0, 70, 1, 0, 0, -1, -1, false);
    AddPictureFromResource(kSliderTrack, u"GIF", 65, 170, 1, 0, 0, -1, -1, false);

    m_slider =
        new Slider(65, 172, 20, GetPicture(kSliderKnob, u"GIF"), 48, 8, {.visible = true, .enabled = true});
    m_slider->tag = kSliderTag;
    AddSprite(m_slider);
    AddInputListener(m_slider);
    m_slider->SetHandler(&OptionsScene::OnVolumeChanged);

    RectWidget* menu = AddHotSpot(this, kMenuX, kMenuY, kMenuWidth, kMenuHeight, kCornerLayer, kMenuTag);
    RectWidget* play = AddHotSpot(this, kPlayX, kPlayY, kPlayWidth, kPlayHeight, kCornerLayer, kPlayTag);

    AddPanel(this, 5, 255, 310, 198, 3, kPanelColour, 100, kPanelColour);
    AddSmallLabel(this, m_session.smallFont, u"Volume:", 10, 171, 2);
    AddSmallLabel(this, m_session.smallFont, u"Music:", 130, 171, 2);
    AddSmallLabel(this, m_session.smallFont, u"Effects:", 10, 190, kEffectsLabelLayer);

    KitSurface* boxPicture = GetPicture(kCheckBoxPicture, u"GIF");
    m_musicBox =
        new CheckBox(&OptionsScene::OnMusicToggled, 180, 167, kBoxLayer, boxPicture, false, 0, nullptr);
    m_musicBox->SetState(true);
    AddSprite(m_musicBox);

    AddPanel(this, 5, 190, 310, 78, 3, kPanelColour, 255, kPanelColour);
    AddSmallLabel(this, m_session.smallFont, u"Hiding Balls:", 10, 207, kEffectsLabelLayer);
    m_hidingBox =
        new CheckBox(&OptionsScene::OnHidingToggled, 85, 203, kBoxLayer, boxPicture, false, 0, nullptr);
    AddSprite(m_hidingBox);
    AddSmallLabel(this, m_session.smallFont, u"Burst Balls:", 10, 230, kEffectsLabelLayer);
    m_burstBox =
        new CheckBox(&OptionsScene::OnBurstToggled, 85, 226, kBoxLayer, boxPicture, false, 0, nullptr);
    m_burstBox->SetState(true);
    AddSprite(m_burstBox);

    // Top to bottom, as the player reads the screen.
    m_focus.Attach(this, KeyFocus::SpaceKey::kActivates, KeyFocus::Arrows::kList);
    for (Sprite* item :
         std::initializer_list<Sprite*>{play, menu, m_slider, m_musicBox, m_hidingBox, m_burstBox})
        m_focus.Add(item);
    m_focus.SetBack(menu);
    m_focus.SetControls(kOptionsControls);
}

void OptionsScene::Unload() {
    m_focus.Detach();
    RemoveInputListener(m_slider);
    m_slider = nullptr;
    m_musicBox = m_burstBox = m_hidingBox = nullptr;
}

void OptionsScene::Activate() {
    m_focus.Hide();
    const StoredSettings stored;
    m_musicBox->SetState(stored.IsOn(StoredSettings::kMusicOn));

    // A stored value past 100 (a damaged hive) counts as the loudest setting, so the knob stays
    // on its track.
    const uint32_t volume = stored.Read(StoredSettings::kVolume);
    m_slider->SetValue(static_cast<double>(static_cast<float>(volume) * 0.01f));
    if (m_slider->GetValue() == 0.0) m_musicBox->SetState(false);

    // The boxes show the stored pair as it is, also one with both or neither set (written by hand
    // or by another version): a mere visit stores it back unchanged. Only tapping a box makes the
    // pair exactly one of the two.
    m_session.burstEffect = stored.IsOn(StoredSettings::kBurstBalls);
    m_session.hideEffect = stored.IsOn(StoredSettings::kHidingBalls);
    m_burstBox->SetState(m_session.burstEffect);
    m_hidingBox->SetState(m_session.hideEffect);
}

void OptionsScene::Deactivate() {
    const StoredSettings stored;
    Registry::Transaction transaction;  // the screen's four values: all kept or none
    stored.Write(StoredSettings::kMusicOn, m_musicBox->GetState() ? 1 : 0);
    stored.Write(StoredSettings::kVolume, static_cast<uint32_t>(std::lround(m_slider->GetValue() * 100.0)));
    stored.Write(StoredSettings::kBurstBalls, m_burstBox->GetState() ? 1 : 0);
    stored.Write(StoredSettings::kHidingBalls, m_hidingBox->GetState() ? 1 : 0);
    StoreNotice::Report("the options", transaction.Commit());
    m_session.soundOn = m_musicBox->GetState();
}

void OptionsScene::SpriteTapped(Sprite* sprite, int32_t x, int32_t y) {
    (void)x, (void)y;
    ScreenParts::HandleCornerButton(this, m_session, sprite->tag, kMenuTag, kPlayTag);
}

void OptionsScene::KeyDown(int32_t key, const KitKeyList* keys) {
    if (key == VK_LEFT || key == VK_RIGHT) {
        // A tap on the track beside the knob, as the stylus would make it; none at the track's end.
        const int32_t from = m_slider->TapX(m_slider->GetValue());
        const int32_t to = std::clamp(from + (key == VK_LEFT ? -kVolumeKeyStep : kVolumeKeyStep),
                                      m_slider->TapX(0.0), m_slider->TapX(1.0));
        if (to != from && !m_slider->IsDragging()) m_focus.TapAt(to, m_slider->TrackMiddleY());
        return;
    }
    // The knob is moved by Left and Right; a tap in the track's middle would throw its value away.
    if ((key == VK_RETURN || key == VK_SPACE) && m_focus.FrameShown() && m_focus.Focused() == m_slider)
        return;
    m_focus.KeyDown(key, keys);
}

bool OptionsScene::InterceptInput(const InputEvent& event) {
    return m_focus.Intercept(event);
}

// The handlers are given the current scene, which is this screen whenever its controls move.
OptionsScene* OptionsScene::From(Scene* scene) {
    if (auto* options = dynamic_cast<OptionsScene*>(scene)) return options;
    return dynamic_cast<OptionsScene*>(SceneStack::FindScene(SceneIds::kOptions));
}

void OptionsScene::OnVolumeChanged(Scene* scene, Slider* slider) {
    OptionsScene* options = From(scene);
    if (!options) return;
    const int32_t level = static_cast<int32_t>(slider->GetValue() * 255.0);
    SoundService::SetVolume(level);
    if (level == 0) {
        options->m_musicBox->SetState(false);
        SoundService::StopAll();
        options->m_session.musicPlaying = false;
    }
}

void OptionsScene::OnMusicToggled(Scene* scene, CheckBox* box) {
    OptionsScene* options = From(scene);
    if (!options) return;
    Session& session = options->m_session;
    session.soundOn = box->GetState();
    if (box->GetState()) {
        // Never a second loop over one that is still playing.
        if (!session.musicPlaying && session.musicSound) session.musicSound->Play(true);
        session.musicPlaying = true;
    } else {
        SoundService::StopAll();
        session.musicPlaying = false;
    }
}

void OptionsScene::OnBurstToggled(Scene* scene, CheckBox* box) {
    OptionsScene* options = From(scene);
    if (!options) return;
    Session& session = options->m_session;
    session.Click();
    if (box->GetState()) {
        session.burstEffect = true;
        session.hideEffect = false;
        options->m_hidingBox->SetState(false);
    } else {
        session.burstEffect = true;
        box->SetState(true);
    }
}

void OptionsScene::OnHidingToggled(Scene* scene, CheckBox* box) {
    OptionsScene* options = From(scene);
    if (!options) return;
    Session& session = options->m_session;
    session.Click();
    if (box->GetState()) {
        session.hideEffect = true;
        session.burstEffect = false;
        options->m_burstBox->SetState(false);
    } else {
        session.hideEffect = true;
        box->SetState(true);
    }
}
