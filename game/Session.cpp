// Session: the click and music conventions over the session's options.
#include "game/Session.h"

#include "sound/Sound.h"
#include "sound/SoundService.h"

void Session::Click() const {
    if (soundOn && clickSound) clickSound->Play(false);
}

void Session::StartMusic() {
    if (!musicPlaying && soundOn) {
        if (musicSound) musicSound->Play(true);
        // Set even when musicSound is null: StopMusic goes by this flag alone, and a further
        // StartMusic does nothing until it is cleared.
        musicPlaying = true;
    }
}

void Session::StopMusic() {
    if (musicPlaying) {
        SoundService::StopAll();
        musicPlaying = false;
    }
}

void Session::ForgetLastGame() {
    // The index is -1 because 0 is a valid place in the table.
    lastGameTopSeven = false;
    lastEntryIndex = -1;
}
