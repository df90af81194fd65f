// KitInput: the graphics kit's key input: open, close and the list of keys that are down.
//
// Provides: OpenInput / CloseInput (the handheld grabs its hardware keys while open; on a desktop
// the keyboard is always there, so they only record the state) and GetKeyList, which reports the
// keys that are down by virtual-key code. The window system keeps those states as it dispatches
// key messages (SetKeyState), so a list filled inside a key hook already shows that key.
// Leaves out: key remapping and the handheld's hardware-button names.
#pragma once

#include <cstdint>

#include "platform/KitTypes.h"

class KitInput {
public:
    KitResult OpenInput();
    KitResult CloseInput();
    // Fills the list with the keys that are down now.
    KitResult GetKeyList(KitKeyList* keys);
    bool IsOpen() const { return m_open; }

    // Window thread: records a key going down or up (virtual-key code 0..255).
    static void SetKeyState(int32_t virtualKey, bool down);
    // Every key up (a new window, or focus lost).
    static void ClearKeyStates();

private:
    bool m_open = false;
};
