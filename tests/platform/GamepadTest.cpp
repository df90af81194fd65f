// Tests of game controllers as keys, with SDL's virtual joystick standing in for a pad: plugging
// in, the buttons, the stick's dead zone, the repeat of a held direction, pulling the pad out.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "platform/AutoResetEvent.h"
#include "platform/Gamepad.h"
#include "platform/Window.h"
#include "platform/WindowMessages.h"

namespace {

using KeyMessage = std::pair<uint32_t, uintptr_t>;  // WM_KEYDOWN or WM_KEYUP, and the key

class GamepadTest : public ::testing::Test {
protected:
    void SetUp() override {
        WindowOptions options;
        options.headless = true;
        options.gamepads = true;
        m_window = CreateAppWindow(u"pad", options, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        ASSERT_TRUE(Gamepad::Started());
    }
    void TearDown() override {
        Detach();
        DestroyAppWindow(m_window);
        EXPECT_FALSE(Gamepad::Started());
    }

    // A virtual pad with every button and axis of a game controller, opened as SDL's joystick so
    // that the test can press its buttons.
    void Attach() {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "virtual pad";
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(index, 0) << SDL_GetError();
        m_joystick = SDL_JoystickOpen(index);
        ASSERT_NE(m_joystick, nullptr) << SDL_GetError();
        Messages();
        ASSERT_EQ(Gamepad::OpenCount(), 1);
    }
    void Detach() {
        if (!m_joystick) return;
        const SDL_JoystickID id = SDL_JoystickInstanceID(m_joystick);
        SDL_JoystickClose(m_joystick);
        m_joystick = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
    // The virtual pad reports its state when SDL next looks, so each change is given a look.
    void Button(SDL_GameControllerButton button, bool down) {
        ASSERT_EQ(SDL_JoystickSetVirtualButton(m_joystick, button, down ? 1 : 0), 0) << SDL_GetError();
        Look();
    }
    void Axis(SDL_GameControllerAxis axis, int16_t value) {
        ASSERT_EQ(SDL_JoystickSetVirtualAxis(m_joystick, axis, value), 0) << SDL_GetError();
        Look();
    }
    void Look() {
        AutoResetEvent never;
        WaitForEventOrMessages(never, 5);
    }
    // Lets the window thread's wait look at the pad, then takes the key messages it posted.
    std::vector<KeyMessage> Messages(int32_t waitMs = 20) {
        AutoResetEvent never;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (std::chrono::steady_clock::now() < end) WaitForEventOrMessages(never, 5);
        std::vector<KeyMessage> keys;
        for (WindowMessage m; PeekWindowMessage(&m);) {
            EXPECT_TRUE(m.message == WM_KEYDOWN || m.message == WM_KEYUP) << m.message;
            if (m.message == WM_KEYDOWN) {
                EXPECT_EQ(m.lparam & kKeyPreviousStateBit, 0)
                    << "a pad's press is never a marked auto-repeat";
            }
            keys.emplace_back(m.message, m.wparam);
        }
        return keys;
    }

    WindowHandle m_window = nullptr;
    SDL_Joystick* m_joystick = nullptr;
};

std::vector<KeyMessage> PressAndRelease(uintptr_t key) {
    return {{WM_KEYDOWN, key}, {WM_KEYUP, key}};
}

TEST_F(GamepadTest, EachButtonIsItsKeyDownThenUp) {
    Attach();
    const std::pair<SDL_GameControllerButton, uintptr_t> cases[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, VK_UP},     {SDL_CONTROLLER_BUTTON_DPAD_DOWN, VK_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, VK_LEFT}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, VK_RIGHT},
        {SDL_CONTROLLER_BUTTON_A, VK_RETURN},       {SDL_CONTROLLER_BUTTON_B, VK_ESCAPE},
        {SDL_CONTROLLER_BUTTON_START, 'P'},         {SDL_CONTROLLER_BUTTON_BACK, 'M'},
        {SDL_CONTROLLER_BUTTON_GUIDE, VK_F1},
    };
    for (const auto& [button, key] : cases) {
        Button(button, true);
        Button(button, false);
        // SDL holds a Guide press for at least 250 ms (some pads report the button only briefly).
        EXPECT_EQ(Messages(button == SDL_CONTROLLER_BUTTON_GUIDE ? 400 : 20), PressAndRelease(key))
            << "button " << button;
    }
    // Buttons the game has no use for say nothing.
    Button(SDL_CONTROLLER_BUTTON_X, true);
    Button(SDL_CONTROLLER_BUTTON_X, false);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(GamepadTest, TheStickIsTheArrowsPastItsDeadZoneAndSharesThemWithTheDpad) {
    Attach();
    Axis(SDL_CONTROLLER_AXIS_LEFTX, Gamepad::kStickDeadZone - 1000);
    EXPECT_TRUE(Messages().empty()) << "inside the dead zone";
    Axis(SDL_CONTROLLER_AXIS_LEFTX, Gamepad::kStickDeadZone + 1000);
    EXPECT_EQ(Messages(), (std::vector<KeyMessage>{{WM_KEYDOWN, VK_RIGHT}}));
    // Between the release mark and the dead zone it stays held; the D-pad on the same arrow
    // adds no second press, and letting the stick go keeps the arrow down while the D-pad holds it.
    Axis(SDL_CONTROLLER_AXIS_LEFTX, Gamepad::kStickRelease + 1000);
    Button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    Axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    EXPECT_TRUE(Messages().empty());
    Button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
    EXPECT_EQ(Messages(), (std::vector<KeyMessage>{{WM_KEYUP, VK_RIGHT}}));
    Axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    Axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    EXPECT_EQ(Messages(), PressAndRelease(VK_UP));
}

TEST_F(GamepadTest, AHeldDirectionRepeatsAndAHeldButtonDoesNot) {
    Attach();
    Button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    Button(SDL_CONTROLLER_BUTTON_A, true);
    const std::vector<KeyMessage> held =
        Messages(Gamepad::kRepeatDelay + 2 * Gamepad::kRepeatInterval + Gamepad::kRepeatInterval / 2);
    int32_t downs = 0, enters = 0;
    for (const KeyMessage& m : held) {
        downs += m == KeyMessage{WM_KEYDOWN, VK_DOWN};
        enters += m == KeyMessage{WM_KEYDOWN, VK_RETURN};
    }
    EXPECT_GE(downs, 2) << "the press and at least one repeat";
    EXPECT_LE(downs, 4);
    EXPECT_EQ(enters, 1);
}

TEST_F(GamepadTest, PullingThePadOutLetsGoOfItsKeysAndAPadPluggedInAgainWorks) {
    Attach();
    Button(SDL_CONTROLLER_BUTTON_A, true);
    Button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    EXPECT_EQ(Messages(), (std::vector<KeyMessage>{{WM_KEYDOWN, VK_RETURN}, {WM_KEYDOWN, VK_LEFT}}));
    Detach();
    std::vector<KeyMessage> ups = Messages();
    std::sort(ups.begin(), ups.end());
    EXPECT_EQ(ups, (std::vector<KeyMessage>{{WM_KEYUP, VK_RETURN}, {WM_KEYUP, VK_LEFT}}));
    EXPECT_EQ(Gamepad::OpenCount(), 0);
    Attach();
    Button(SDL_CONTROLLER_BUTTON_B, true);
    Button(SDL_CONTROLLER_BUTTON_B, false);
    EXPECT_EQ(Messages(), PressAndRelease(VK_ESCAPE));
}

}  // namespace
