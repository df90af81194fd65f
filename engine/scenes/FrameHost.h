// FrameHost: what the scene engine needs of the application framework.
//
// The framework (or a test) registers itself as the host; scenes that play a blocking animation
// inside a frame draw into its back buffer and present with PresentFrame.
#pragma once

class KitSurface;

class FrameHost {
public:
    virtual ~FrameHost() = default;
    // The surface that frames are drawn into.
    virtual KitSurface* BackBuffer() = 0;
    // Flips the back buffer and waits for the next frame (does nothing after quit).
    virtual void PresentFrame() = 0;
    // True once the application is ending: loops that wait for the player must stop.
    virtual bool IsQuitting() const { return false; }
};

// Registers the host (null removes it); set before the frame loop starts.
void SetFrameHost(FrameHost* host);
// The registered host, or null.
FrameHost* GetFrameHost();

// The application's back buffer, or null when there is no host.
KitSurface* AppBackBuffer();
// PresentFrame of the host; nothing when there is none.
void PresentFrame();
// Whether the host is ending (false when there is none): every wait of the engine ends then.
bool HostQuitting();
