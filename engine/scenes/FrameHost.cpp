// FrameHost: the registered host (the application framework, or a test) and its two services.
#include "engine/scenes/FrameHost.h"

#include "engine/scenes/FrameClock.h"

namespace {
FrameHost* g_frameHost = nullptr;
}  // namespace

void SetFrameHost(FrameHost* host) {
    g_frameHost = host;
}

FrameHost* GetFrameHost() {
    return g_frameHost;
}

KitSurface* AppBackBuffer() {
    return g_frameHost ? g_frameHost->BackBuffer() : nullptr;
}

void PresentFrame() {
    if (g_frameHost) g_frameHost->PresentFrame();
}

// A replay that has run out ends every wait as a quit does.
bool HostQuitting() {
    return FrameClock::ReplayEnded() || (g_frameHost && g_frameHost->IsQuitting());
}
