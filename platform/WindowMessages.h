// WindowMessages: the window messages, commands and virtual-key codes of the handheld's window
// system, with the numbers that platform uses, and the record the message queue carries.
//
// Provides: the message numbers the framework's window procedure handles, SC_CLOSE, the
// SuspendMessage, the key-down repeat bit, the stylus coordinate word (low 16 bits x, high 16
// bits y) and the virtual-key codes the desktop keyboard is mapped onto.
// Leaves out: every message the game never sees.
#pragma once

#include <cstdint>

// Messages.
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
// The mouse wheel; the high word of wparam is the signed distance, kWheelDelta per notch
// (positive: away from the user).
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr int32_t kWheelDelta = 120;
constexpr uint32_t WM_USER = 0x0400;
// The framework's private message: the loop thread asks the window thread to suspend.
constexpr uint32_t SuspendMessage = WM_USER + 1;

// WM_SYSCOMMAND commands (compare wparam & 0xFFF0).
constexpr uintptr_t SC_CLOSE = 0xF060;

// WM_ACTIVATE low words.
constexpr uintptr_t WA_INACTIVE = 0;
constexpr uintptr_t WA_ACTIVE = 1;

// WM_MOUSEMOVE wparam: the left button is down.
constexpr uintptr_t MK_LBUTTON = 0x0001;

// WM_KEYDOWN lparam bit 30: the key was already down (an auto-repeat).
constexpr intptr_t kKeyPreviousStateBit = intptr_t{1} << 30;
// WM_KEYUP lparam: repeat count 1, previous state and transition bits set.
constexpr intptr_t kKeyUpLParam = static_cast<intptr_t>(0xC0000001u);

// Packs a stylus position into a coordinate word and takes it apart (unsigned 16-bit halves).
constexpr intptr_t MakeCoordinateWord(int32_t x, int32_t y) {
    return static_cast<intptr_t>((static_cast<uint32_t>(y & 0xFFFF) << 16) |
                                 static_cast<uint32_t>(x & 0xFFFF));
}
constexpr int32_t CoordinateX(intptr_t lparam) {
    return static_cast<int32_t>(static_cast<uint32_t>(lparam) & 0xFFFF);
}
constexpr int32_t CoordinateY(intptr_t lparam) {
    return static_cast<int32_t>((static_cast<uint32_t>(lparam) >> 16) & 0xFFFF);
}
constexpr uint32_t LowWord(uintptr_t value) {
    return static_cast<uint32_t>(value & 0xFFFF);
}

// Virtual-key codes.
constexpr int32_t VK_BACK = 0x08;
constexpr int32_t VK_TAB = 0x09;
constexpr int32_t VK_RETURN = 0x0D;
constexpr int32_t VK_SHIFT = 0x10;
constexpr int32_t VK_CONTROL = 0x11;
constexpr int32_t VK_MENU = 0x12;  // Alt
constexpr int32_t VK_PAUSE = 0x13;
constexpr int32_t VK_CAPITAL = 0x14;
constexpr int32_t VK_ESCAPE = 0x1B;
constexpr int32_t VK_SPACE = 0x20;
constexpr int32_t VK_PRIOR = 0x21;
constexpr int32_t VK_NEXT = 0x22;
constexpr int32_t VK_END = 0x23;
constexpr int32_t VK_HOME = 0x24;
constexpr int32_t VK_LEFT = 0x25;
constexpr int32_t VK_UP = 0x26;
constexpr int32_t VK_RIGHT = 0x27;
constexpr int32_t VK_DOWN = 0x28;
constexpr int32_t VK_INSERT = 0x2D;
constexpr int32_t VK_DELETE = 0x2E;
// '0'..'9' are 0x30..0x39 and 'A'..'Z' are 0x41..0x5A, the characters' own codes.
constexpr int32_t VK_NUMPAD0 = 0x60;
constexpr int32_t VK_MULTIPLY = 0x6A;
constexpr int32_t VK_ADD = 0x6B;
constexpr int32_t VK_SUBTRACT = 0x6D;
constexpr int32_t VK_DECIMAL = 0x6E;
constexpr int32_t VK_DIVIDE = 0x6F;
constexpr int32_t VK_F1 = 0x70;  // F1..F24 follow in order
constexpr int32_t VK_F11 = 0x7A;
constexpr int32_t VK_OEM_1 = 0xBA;       // ;:
constexpr int32_t VK_OEM_PLUS = 0xBB;    // =+
constexpr int32_t VK_OEM_COMMA = 0xBC;   // ,<
constexpr int32_t VK_OEM_MINUS = 0xBD;   // -_
constexpr int32_t VK_OEM_PERIOD = 0xBE;  // .>
constexpr int32_t VK_OEM_2 = 0xBF;       // /?
constexpr int32_t VK_OEM_3 = 0xC0;       // `~
constexpr int32_t VK_OEM_4 = 0xDB;       // [{
constexpr int32_t VK_OEM_5 = 0xDC;       // \|
constexpr int32_t VK_OEM_6 = 0xDD;       // ]}
constexpr int32_t VK_OEM_7 = 0xDE;       // '"

// One queued message.
struct WindowMessage {
    uint32_t message = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
};
