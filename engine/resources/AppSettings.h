// AppSettings: the process-wide options and shared sounds that every screen and the game read,
// and the conventions built on them (click, start and stop the music).
//
// Set by the start screen from the stored options and changed by the options screen.
#pragma once

class KitBitmapFont;
class Sound;

namespace AppSettings {

extern bool soundOn;              // music and every sound effect play only when set ("MUSIC_ONOFF")
extern bool burstEffect;          // removed balls burst into pieces ("BURST_BALLS")
extern bool hideEffect;           // removed balls fade away in place ("HIDING_BALLS")
extern bool musicPlaying;         // the music is playing in a loop
extern Sound* musicSound;         // "WAVE" 285
extern Sound* clickSound;         // "WAVE" 302
extern KitBitmapFont* smallFont;  // font 194

// Plays the click once when the sound-on setting is set.
void Click();
// Plays the music looped unless it is playing or the sound is off.
void StartMusic();
// Stops every sound when the music is playing.
void StopMusic();
// Back to the values at program start (for tests).
void Reset();

}  // namespace AppSettings
