// AppSettings: process-wide options and the click and music conventions.
#include "engine/resources/AppSettings.h"

#include "sound/Sound.h"
#include "sound/SoundService.h"

namespace AppSettings {

// Holds the shared options and sound pointers, and plays or stops sound according to them. The
// pointers start null and are tested before playing. StartMusic and StopMusic use musicPlaying to
// ignore repeated calls.
bool soundOn = true;
bool burstEffect = true;
bool hideEffect = false;
bool musicPlaying = false;
Sound* musicSound = nullptr;
Sound* clickSound = nullptr;
KitBitmapFont* smallFont = nullptr;

void Click() {
    if (soundOn && clickSound) clickSound->Play(false);
}

void StartMusic() {
    if (!musicPlaying && soundOn) {
        if (musicSound) musicSound->Play(true);
        musicPlaying = true;
    }
}

void StopMusic() {
    if (musicPlaying) {
        SoundService::StopAll();
        musicPlaying = false;
    }
}

// Only overwrites the variables; it neither stops a playing sound nor deletes the objects pointed
// to.
void Reset() {
    soundOn = true;
    burstEffect = true;
    hideEffect = false;
    musicPlaying = false;
    musicSound = nullptr;
    clickSound = nullptr;
    smallFont = nullptr;
}

}  // namespace AppSettings
