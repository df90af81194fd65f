// Session: what the screens of one run hand each other: the options in effect, the shared
// sounds and font, the current tournament, the result of the last game, how the hall of fame
// was reached, and the random generator of the games.
//
// The shell makes one per run before the scenes and hands it to each scene that needs it; it
// outlives them all. A fresh session holds the values of a program start.
#pragma once

#include <cstdint>

#include "game/GameRandom.h"

class KitBitmapFont;
class Replay;
class Sound;

class Session {
public:
    // Plays the click once when the sound is on.
    void Click() const;
    // Plays the music looped unless it is playing or the sound is off.
    void StartMusic();
    // Stops every sound when the music is playing.
    void StopMusic();
    // Forgets the last game's result (false, -1), as at the start of every game.
    void ForgetLastGame();

    // The options, set by the start screen from the stored ones and changed by the options screen.
    bool soundOn = true;        // music and every sound effect play only when set ("MUSIC_ONOFF")
    bool burstEffect = true;    // removed balls burst into pieces ("BURST_BALLS")
    bool hideEffect = false;    // removed balls fade away in place ("HIDING_BALLS")
    bool musicPlaying = false;  // the music is playing in a loop
    // Loaded by the start screen; owned by the resource caches.
    Sound* musicSound = nullptr;         // "WAVE" 285
    Sound* clickSound = nullptr;         // "WAVE" 302
    KitBitmapFont* smallFont = nullptr;  // font 194

    // The current tournament id; 0 is the local table. Loaded from the stored settings by the
    // start screen, changed by the tournament screen.
    int32_t currentTournamentId = 0;

    // The last local game entered the local table among its first seven records.
    bool lastGameTopSeven = false;
    // Index in the local table of the last local game's record, or -1 (no local game recorded
    // since the last game started, or the last game was a tournament game).
    int32_t lastEntryIndex = -1;

    // The hall of fame is being opened from the tournament screen (it then offers Back); the
    // hall of fame clears it when it closes.
    bool hallOfFameFromTournaments = false;

    // Every game played is recorded as a replay (the program sets it; scene tests leave it off).
    bool recordGames = false;
    // The game scene plays this replay back instead of a game (watching, verifying); it
    // outlives the scene's activation.
    const Replay* playback = nullptr;
    // The replay is watched in the window (paced, with the overlay), not verified; when it ends
    // the screen of this id follows, or the program ends (-1).
    bool watching = false;
    int32_t playbackReturnScene = 4;  // SceneIds::kHallOfFame

    // The generator of the balls, seeded by the game scene at fixed moments.
    GameRandom random;
};
