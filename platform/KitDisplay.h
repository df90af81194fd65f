// KitDisplay: the graphics kit's display: the 240 x 320 back buffer and its hand-over to the
// window.
//
// Provides: OpenDisplay on the main window (flags kKitDisplayFullScreen), CloseDisplay, the
// display mode (only kKitDisplayModePortrait exists), GetBackBuffer (makes the given surface a
// 240 x 320 RGB565 off-screen surface and remembers it as the back buffer), Flip (hands a copy of
// the back buffer to the window thread, which presents it), SuspendDisplay / ResumeDisplay, and
// DeviceToLogical (window pixels to logical ones, letterbox and scale removed, clamped to the
// picture). Flip runs on the frame loop thread; everything else on the window thread.
// For tests, each of OpenDisplay, SetDisplayMode and GetBackBuffer can be made to fail once.
// Leaves out: other display modes, rotation, direct access to the screen.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/KitTypes.h"

class KitSurface;
struct AppWindow;

class KitDisplay {
public:
    KitDisplay() = default;
    ~KitDisplay();
    KitDisplay(const KitDisplay&) = delete;
    KitDisplay& operator=(const KitDisplay&) = delete;

    // Opens the display on the window; kKitFail without a window or when already open.
    KitResult OpenDisplay(AppWindow* window, uint32_t flags);
    // Closes the display; always succeeds.
    KitResult CloseDisplay();
    // Chooses the display mode; kKitFail for a mode other than kKitDisplayModePortrait.
    KitResult SetDisplayMode(int32_t mode);
    KitResult GetDisplayMode(int32_t* mode);
    // Makes `surface` the back buffer (240 x 320); kKitFail when the display is not open.
    KitResult GetBackBuffer(KitSurface* surface);
    // Hands the finished back buffer to the window; kKitBackBufferLost when there is none.
    KitResult Flip();
    KitResult SuspendDisplay();
    KitResult ResumeDisplay();
    // Converts a window (device) pixel position into logical display coordinates, in place.
    KitResult DeviceToLogical(KitPoint* point);

    bool IsOpen() const { return m_open.load(); }
    bool IsSuspended() const { return m_suspended.load(); }

    enum class Operation { kOpen, kSetMode, kGetBackBuffer };
    // Tests: the next call of `operation` (on any display) fails with `result`.
    static void InjectFailure(Operation operation, KitResult result);

private:
    AppWindow* m_window = nullptr;
    std::atomic<KitSurface*> m_backBuffer{nullptr};
    int32_t m_mode = kKitDisplayModePortrait;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_suspended{false};
};
