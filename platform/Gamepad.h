// Gamepad: game controllers as keys, over SDL's game controller interface.
//
// Provides: Start / Stop of SDL's game controller subsystem (with the mapping files that exist:
// SDL's own database is built into the library, and Debian's libsdl2 ships no separate file, so
// a gamecontrollerdb.txt is read from the game's data folder or from /usr/share/sdl2 when one is
// there); hot-plug (a controller plugged in is opened, one pulled out is closed, and the keys it
// held are let go); and the buttons as the keyboard's keys, posted as WM_KEYDOWN / WM_KEYUP to
// the window: the D-pad and the left stick (past a dead zone, with hysteresis) as the arrows, A
// as Enter, B as Escape, Start as P, Back as M, Guide as F1. A direction held down repeats:
// after kRepeatDelay, every kRepeatInterval, a fresh key-down (a keyboard's own auto-repeat is
// marked as such and ignored by the window, but a pad has none, and a held D-pad should move on).
//
// Window thread only: the window's event pump hands SDL's controller events to HandleEvent and
// calls Tick on every pass; headless, PumpEvents polls them itself.
// Leaves out: rumble, the right stick and the triggers, remapping by the player.
#pragma once

#include <cstdint>

union SDL_Event;

namespace Gamepad {

// A stick axis beyond this (of 32767) is a direction held; back under kStickRelease, let go.
constexpr int32_t kStickDeadZone = 16000;
constexpr int32_t kStickRelease = 12000;
// A held direction's auto-repeat, as a keyboard's.
constexpr int32_t kRepeatDelay = 400;
constexpr int32_t kRepeatInterval = 120;

// Starts the game controller subsystem and loads the mapping files; false (with one line on
// standard error) when SDL cannot start it. Controllers already plugged in arrive as plug-ins.
bool Start();
// Lets go of every held key, closes every controller and stops the subsystem.
void Stop();
bool Started();
// How many controllers are open.
int32_t OpenCount();
// Handles one SDL event when it is a controller's; true when it was.
bool HandleEvent(const SDL_Event& event);
// Posts the auto-repeats that are due (`now` in ms of SDL's clock).
void Tick(uint32_t now);
// Polls SDL's events (headless: nothing else asks for them) and handles the controllers' ones.
void PumpEvents();

}  // namespace Gamepad
