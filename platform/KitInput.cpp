// KitInput: the graphics kit's key input over the window system's key messages.
#include "platform/KitInput.h"

#include <atomic>

namespace {

// Written by the window thread as key messages are dispatched; read by whoever asks.
std::atomic<uint8_t> g_down[256];

}  // namespace

KitResult KitInput::OpenInput() {
    m_open = true;
    return kKitOk;
}

KitResult KitInput::CloseInput() {
    m_open = false;
    return kKitOk;
}

KitResult KitInput::GetKeyList(KitKeyList* keys) {
    if (!keys) return kKitFail;
    for (int32_t i = 0; i < 256; ++i) keys->down[i] = g_down[i].load(std::memory_order_relaxed);
    return kKitOk;
}

void KitInput::SetKeyState(int32_t virtualKey, bool down) {
    if (virtualKey < 0 || virtualKey > 255) return;
    g_down[virtualKey].store(down ? 1 : 0, std::memory_order_relaxed);
}

void KitInput::ClearKeyStates() {
    for (auto& key : g_down) key.store(0, std::memory_order_relaxed);
}
