// StartScene: start-up loading, the stored options and the timed introduction.
#include "screens/StartScene.h"

#include "engine/animators/FadeAnimator.h"
#include "engine/animators/FrameAnimator.h"
#include "engine/resources/ResourceCache.h"
#include "engine/scenes/FrameHost.h"
#include "engine/scenes/SceneStack.h"
#include "engine/sprites/PictureSprite.h"
#include "engine/widgets/RectWidget.h"
#include "game/Session.h"
#include "platform/WindowMessages.h"
#include "settings/JoinLink.h"
#include "settings/StoredSettings.h"
#include "sound/SoundService.h"
#include "tournament/CurrentTournament.h"

namespace {

// Fetches the shared sounds and fonts, restores the options and plays a timed introduction before
// another scene takes over. Load leaves the sprites hidden and the character animators unstarted;
// the first Update shows and starts them step by step, with Wait running frames in between. A skip
// only shortens the waits: every step around them still runs, so the other scenes are loaded and
// the switch is made as usual. Load has to come before Update, which uses its pointers unchecked.
constexpr int32_t kCharacterLayer = 20;
// Above the characters and below the logo, so the logo stands on plain black.
constexpr int32_t kCurtainLayer = 101;
constexpr int32_t kLogoLayer = 105;

}  // namespace

StartScene::StartScene(Session& session) : Scene(SceneIds::kStart), m_session(session) {}

StartScene::~StartScene() = default;

void StartScene::Load() {
    m_session.musicSound = GetSound(kMusicSound, u"WAVE");
    m_session.clickSound = GetSound(kClickSound, u"WAVE");

    m_title = AddPictureFromResource(kTitlePicture, u"GIF", 0, 0, 0, 0, 0, -1, -1, false);
    m_title->visible = false;
    m_firstCharacter =
        AddPictureFromResource(kFirstCharacterPicture, u"GIF", 3, 144, kCharacterLayer, 0, 0, 90, 120, false);
    SetColorKeyFromPixel(m_firstCharacter, 0, 0);
    m_firstCharacter->visible = false;
    m_secondCharacter = AddPictureFromResource(kSecondCharacterPicture, u"GIF", 142, 39, kCharacterLayer, 0,
                                               0, 100, 99, false);
    SetColorKeyFromPixel(m_secondCharacter, 0, 0);
    m_secondCharacter->visible = false;
    m_firstAnimator = new FrameAnimator(m_firstCharacter, 2500, {.loop = true});
    m_secondAnimator = new FrameAnimator(m_secondCharacter, 1500, {.loop = true});
    AddAnimator(m_firstAnimator);
    AddAnimator(m_secondAnimator);

    GetFont(kLargeFont, u"GIF", 0);
    // Other screens take this font from the session while they build their labels in Load, so it
    // must be set before LoadAllScenes runs.
    m_session.smallFont = GetFont(kSmallFont, u"GIF", 0);

    ReadStoredOptions();
}

// The read-or-write-default idiom, in the order the options have always been read.
void StartScene::ReadStoredOptions() {
    const StoredSettings stored;
    m_session.soundOn = stored.IsOn(StoredSettings::kMusicOn);
    const uint32_t volume = stored.Read(StoredSettings::kVolume);
    // Scales the stored percentage to a level up to 255 and drops the fraction: 100 gives 255, 50
    // gives 127.
    SoundService::SetVolume(static_cast<int32_t>(static_cast<float>(volume) * 2.55f));
    m_session.burstEffect = stored.IsOn(StoredSettings::kBurstBalls);
    m_session.hideEffect = stored.IsOn(StoredSettings::kHidingBalls);
    m_session.currentTournamentId = static_cast<int32_t>(stored.Read(StoredSettings::kCurrentTournament));
}

// The animators and sprites still held go with the scene; only the pointers are forgotten.
void StartScene::Unload() {
    m_title = m_firstCharacter = m_secondCharacter = nullptr;
    m_firstAnimator = m_secondAnimator = nullptr;
}

// m_skipped is not reset between waits: a key during the first one (2000 ms) also drops those of
// 1500 and 4000 ms. Leaving or quitting ends the current wait without setting it.
void StartScene::Wait(int32_t ms) {
    if (m_skipped) return;
    // Only a skip key stops the wait early, so a false answer that is not the quit is one.
    if (!RunFor(ms, {.animate = true, .stopOnKey = true}) && !IsLeaving() && !HostQuitting())
        m_skipped = true;
}

bool StartScene::KeyActsAsTap(int32_t key) const {
    return key == VK_RETURN || key == VK_SPACE || key == VK_ESCAPE;
}

void StartScene::Update() {
    if (m_introDone) return;
    // Set before the first Wait runs any frames, so a further call returns at once even while the
    // introduction is still in progress.
    m_introDone = true;

    RectWidget* curtain = new RectWidget(0, 0, kCurtainLayer, 240, 320, 0x000000, {.visible = true});
    curtain->SetOpacity(255);
    AddSprite(curtain);
    PictureSprite* logo =
        AddPictureFromResource(kLogoPicture, u"GIF", 85, 110, kLogoLayer, 0, 0, -1, -1, false);

    // Both fades use kKeepSprite because the logo is needed after the first one ends; it leaves
    // the scene through RemoveSprite below.
    FadeAnimator* fadeIn = new FadeAnimator(logo, 0, 255, 1000, 1, FadeEnd::kKeepSprite);
    AddAnimator(fadeIn);
    fadeIn->StartNow();
    Wait(2000);
    FadeAnimator* fadeOut = new FadeAnimator(logo, 255, 0, 1000, 1, FadeEnd::kKeepSprite);
    AddAnimator(fadeOut);
    fadeOut->StartNow();
    Wait(1500);
    RemoveAnimator(fadeOut);
    RemoveSprite(logo);
    RemoveSprite(curtain);

    m_title->visible = true;
    m_session.StartMusic();

    m_firstCharacter->visible = true;
    m_secondCharacter->visible = true;
    m_firstAnimator->StartNow();
    m_secondAnimator->StartNow();
    Wait(4000);
    RemoveSprite(m_firstCharacter);
    RemoveSprite(m_secondCharacter);
    RemoveAnimator(m_firstAnimator);
    RemoveAnimator(m_secondAnimator);
    // These sprites and animators have just been removed, so the members are cleared rather than
    // left pointing at them.
    m_firstCharacter = m_secondCharacter = nullptr;
    m_firstAnimator = m_secondAnimator = nullptr;

    // Comes before the switch because the scene switched to is among those loaded here.
    SceneStack::LoadAllScenes();

    SetLeaving(true);
    // Started by a join link: straight to the tournament screen, which takes the join.
    SceneStack::SwitchTo(JoinLink::Pending() ? SceneIds::kTournaments : SceneIds::kMenu);

    RemoveSprite(m_title);
    m_title = nullptr;
    // The pictures go last, once the logo, the characters and the title made from them have all
    // left the scene.
    RemovePictures(kTitlePicture);
    RemovePictures(kLogoPicture);
    RemovePictures(kFirstCharacterPicture);
    RemovePictures(kSecondCharacterPicture);
}
