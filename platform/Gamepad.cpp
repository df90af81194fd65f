// Gamepad: opening and closing controllers, and their buttons and stick as key messages.
#include "platform/Gamepad.h"

#include <SDL.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <string>

#include "base/Log.h"
#include "platform/Window.h"
#include "platform/WindowMessages.h"

namespace {

// What a controller's inputs stand for. Several inputs may hold one key (the D-pad and the stick
// both hold the arrows): the key goes down with the first and up with the last.
enum Source : int32_t {
    kPadUp,
    kPadDown,
    kPadLeft,
    kPadRight,
    kStickUp,
    kStickDown,
    kStickLeft,
    kStickRight,
    kButtonA,
    kButtonB,
    kButtonStart,
    kButtonBack,
    kButtonGuide,
    kSourceCount
};

constexpr std::array<int32_t, kSourceCount> kSourceKey = {
    VK_UP,    VK_DOWN,   VK_LEFT,   VK_RIGHT, VK_UP, VK_DOWN, VK_LEFT,
    VK_RIGHT, VK_RETURN, VK_ESCAPE, 'P',      'M',   VK_F1,
};

constexpr int32_t kMaxControllers = 8;

struct Controller {
    SDL_GameController* handle = nullptr;
    SDL_JoystickID id = -1;
    std::array<bool, kSourceCount> held{};
};

struct State {
    bool started = false;
    std::array<Controller, kMaxControllers> controllers{};
    // Per key: how many inputs hold it, and when its next auto-repeat is due (directions only).
    std::array<int32_t, 256> holders{};
    std::array<uint32_t, 256> nextRepeat{};
};

State g_state;

bool IsDirection(int32_t key) {
    return key == VK_UP || key == VK_DOWN || key == VK_LEFT || key == VK_RIGHT;
}

void PostKey(int32_t key, bool down) {
    const intptr_t lparam = down ? 1 : kKeyUpLParam;
    PostWindowMessage(CurrentAppWindow(), down ? WM_KEYDOWN : WM_KEYUP, static_cast<uintptr_t>(key), lparam);
}

void SetSource(Controller& pad, Source source, bool down) {
    if (pad.held[source] == down) return;
    pad.held[source] = down;
    const int32_t key = kSourceKey[source];
    int32_t& holders = g_state.holders[key];
    if (down) {
        if (holders++ == 0) {
            PostKey(key, true);
            g_state.nextRepeat[key] = SDL_GetTicks() + Gamepad::kRepeatDelay;
        }
    } else if (holders > 0 && --holders == 0) {
        PostKey(key, false);
    }
}

void ReleaseAll(Controller& pad) {
    for (int32_t s = 0; s < kSourceCount; ++s) SetSource(pad, static_cast<Source>(s), false);
}

Controller* Find(SDL_JoystickID id) {
    for (Controller& pad : g_state.controllers)
        if (pad.handle && pad.id == id) return &pad;
    return nullptr;
}

void Open(int32_t deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) return;
    if (Find(SDL_JoystickGetDeviceInstanceID(deviceIndex))) return;  // already open
    for (Controller& pad : g_state.controllers) {
        if (pad.handle) continue;
        pad.handle = SDL_GameControllerOpen(deviceIndex);
        if (!pad.handle) {
            LogMessage(LogLevel::kWarning, "GAMEPAD: the controller could not be opened: %s", SDL_GetError());
            return;
        }
        pad.id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad.handle));
        pad.held.fill(false);
        return;
    }
}

void Close(Controller& pad) {
    ReleaseAll(pad);
    SDL_GameControllerClose(pad.handle);
    pad = Controller{};
}

Source ButtonSource(uint8_t button, bool* known) {
    *known = true;
    switch (button) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return kPadUp;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return kPadDown;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return kPadLeft;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return kPadRight;
        case SDL_CONTROLLER_BUTTON_A:
            return kButtonA;
        case SDL_CONTROLLER_BUTTON_B:
            return kButtonB;
        case SDL_CONTROLLER_BUTTON_START:
            return kButtonStart;
        case SDL_CONTROLLER_BUTTON_BACK:
            return kButtonBack;
        case SDL_CONTROLLER_BUTTON_GUIDE:
            return kButtonGuide;
        default:
            *known = false;
            return kSourceCount;
    }
}

// One stick axis as two opposite directions, with hysteresis so that a stick resting near the
// dead zone's edge does not chatter.
void StickAxis(Controller& pad, int32_t value, Source negative, Source positive) {
    const auto update = [&](Source source, int32_t amount) {
        if (amount >= Gamepad::kStickDeadZone)
            SetSource(pad, source, true);
        else if (amount < Gamepad::kStickRelease)
            SetSource(pad, source, false);
    };
    update(negative, -value);
    update(positive, value);
}

bool FileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The mapping files that exist, in the order that lets the player's own file win.
void LoadMappingFiles() {
    std::string candidates[3];
    candidates[0] = "/usr/share/sdl2/gamecontrollerdb.txt";
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        candidates[1] = std::string(data) + "/quellorbit/gamecontrollerdb.txt";
    else if (const char* home = std::getenv("HOME"); home && *home)
        candidates[1] = std::string(home) + "/.local/share/quellorbit/gamecontrollerdb.txt";
    for (const std::string& path : candidates) {
        if (path.empty() || !FileExists(path)) continue;
        if (SDL_GameControllerAddMappingsFromFile(path.c_str()) < 0)
            LogMessage(LogLevel::kWarning, "GAMEPAD: the mappings in %s could not be read: %s", path.c_str(),
                       SDL_GetError());
    }
}

}  // namespace

namespace Gamepad {

bool Start() {
    if (g_state.started) return true;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        LogMessage(LogLevel::kWarning, "GAMEPAD: game controllers are not available: %s", SDL_GetError());
        return false;
    }
    g_state = State{};
    g_state.started = true;
    LoadMappingFiles();
    // Controllers plugged in before the start also arrive as SDL_CONTROLLERDEVICEADDED.
    return true;
}

void Stop() {
    if (!g_state.started) return;
    for (Controller& pad : g_state.controllers)
        if (pad.handle) Close(pad);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    g_state = State{};
}

bool Started() {
    return g_state.started;
}

int32_t OpenCount() {
    int32_t count = 0;
    for (const Controller& pad : g_state.controllers)
        if (pad.handle) ++count;
    return count;
}

bool HandleEvent(const SDL_Event& event) {
    if (!g_state.started) return false;
    switch (event.type) {
        case SDL_CONTROLLERDEVICEADDED:
            Open(event.cdevice.which);
            return true;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (Controller* pad = Find(event.cdevice.which)) Close(*pad);
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            Controller* pad = Find(event.cbutton.which);
            bool known = false;
            const Source source = ButtonSource(event.cbutton.button, &known);
            if (pad && known) SetSource(*pad, source, event.type == SDL_CONTROLLERBUTTONDOWN);
            return true;
        }
        case SDL_CONTROLLERAXISMOTION: {
            Controller* pad = Find(event.caxis.which);
            if (!pad) return true;
            if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX)
                StickAxis(*pad, event.caxis.value, kStickLeft, kStickRight);
            else if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY)
                StickAxis(*pad, event.caxis.value, kStickUp, kStickDown);
            return true;
        }
        case SDL_CONTROLLERDEVICEREMAPPED:
        case SDL_JOYDEVICEADDED:
        case SDL_JOYDEVICEREMOVED:
        case SDL_JOYAXISMOTION:
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
        case SDL_JOYHATMOTION:
        case SDL_JOYBALLMOTION:
            return true;  // the controller events above say the same
        default:
            return false;
    }
}

void Tick(uint32_t now) {
    if (!g_state.started) return;
    for (int32_t key : {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT}) {
        if (g_state.holders[key] == 0 || !IsDirection(key)) continue;
        // Compared as a difference, so that SDL's tick wrapping round does not stop the repeat.
        if (static_cast<int32_t>(now - g_state.nextRepeat[key]) < 0) continue;
        // A fresh press, not a marked auto-repeat: the window ignores those, and a pad held on a
        // direction is meant to keep moving.
        PostKey(key, true);
        g_state.nextRepeat[key] = now + kRepeatInterval;
    }
}

void PumpEvents() {
    if (!g_state.started) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) HandleEvent(event);
    Tick(SDL_GetTicks());
}

}  // namespace Gamepad
