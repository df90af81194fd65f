// Window: the one main window of the program, its message queue and its message wait, over SDL2.
//
// Provides:
//   - CreateAppWindow / DestroyAppWindow: a 240 x 320 picture shown at an integer scale (default:
//     the largest that fits about 80 % of the screen height; a scale whose window would not fit
//     the screen is lowered, with a line on standard error), letterboxed when the window is
//     resized, nearest-neighbour, sized from the presenter's output so that high-DPI screens
//     work; or, headless, no SDL video at all (the window is only a record and a message queue);
//   - presenting: a flipped frame reaches the screen only when it differs from the one shown,
//     and then only its changed rows (see Presenter.h for the two backends); expose, resize and
//     fullscreen repaint the last frame at once;
//   - the window procedure: WM_CREATE is sent while the window is created (lparam = the creation
//     parameter), WM_DESTROY while it is destroyed, everything else is queued and dispatched;
//   - the message queue (PostWindowMessage from any thread, PeekWindowMessage and
//     DispatchWindowMessage on the window thread) and WaitForEventOrMessages, the window thread's
//     one wait, during which SDL events become window messages and new frames are presented;
//   - SDL input as messages: mouse and touch as WM_LBUTTON*/WM_MOUSEMOVE with window (device)
//     pixel positions, keys as WM_KEYDOWN/WM_KEYUP with virtual-key codes (bit 30 marks an
//     auto-repeat), game controllers as the same key messages (platform/Gamepad.h), typed text as WM_CHAR
//     (one per UTF-16 unit; Backspace also sends WM_CHAR 8), focus as WM_ACTIVATE, the close button as
//     WM_SYSCOMMAND SC_CLOSE. F11 and Alt+Enter toggle desktop fullscreen and reach no window procedure;
//   - the device-to-logical mapping of the current picture placement, and its inverse;
//   - the message box, minimize, raise (also on request from another thread or process).
//   - the hand-overs of scripted input: a sync message that says when earlier messages were
//     handled, and a handler told on the window thread the moment the window exists.
// Only the window (main) thread calls the functions marked so; SDL video is touched there alone.
// Leaves out: more than one window, window classes, painting messages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/WindowMessages.h"

class AutoResetEvent;
struct AppWindow;
using WindowHandle = AppWindow*;

// The window procedure: message, wparam, lparam; returns the message's result.
using WindowProcFn = intptr_t (*)(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

struct WindowOptions {
    bool headless = false;             // no SDL video at all
    int32_t scale = 0;                 // integer picture scale; 0 = the largest fitting 80 % of the screen
    bool fullscreen = false;           // start in desktop fullscreen
    bool doubleClicks = false;         // a second quick click arrives as WM_LBUTTONDBLCLK
    bool gamepads = false;             // game controllers as keys, for the window's life (Gamepad.h)
    const uint8_t* iconPng = nullptr;  // the window icon as PNG bytes (optional)
    size_t iconSize = 0;
};

// Window thread: whether a window can be shown at all: DISPLAY or WAYLAND_DISPLAY names a
// display, and SDL video starts on a driver that shows windows (x11 or wayland; SDL_VIDEODRIVER
// may choose between them) and reaches that display. Left to itself SDL would fall back to a
// driver without windows, and the game would run unseen. Starts SDL video for the window; a
// driver that shows nothing is refused with a line on standard error.
bool DisplayAvailable();
// Window thread: creates the window and sends it WM_CREATE. Null when SDL video or the window
// could not be created (the reason is on standard error).
WindowHandle CreateAppWindow(const char16_t* title, const WindowOptions& options, WindowProcFn proc,
                             void* createParam);
// Window thread: sends WM_DESTROY, destroys the window and empties the message queue.
void DestroyAppWindow(WindowHandle window);
// The window that exists, or null.
WindowHandle CurrentAppWindow();
bool IsHeadlessWindow();

// Any thread: appends a message to the window's queue and wakes the window thread.
bool PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// Window thread: posts typed UTF-8 text as WM_CHAR messages, one per UTF-16 unit (a pair past
// U+FFFF); a malformed sequence arrives as U+FFFD.
void PostTypedText(const char* utf8);
// Any thread: posts WM_QUIT with the exit code.
void PostQuitMessage(int32_t exitCode);
// Window thread: removes the oldest message into *out; false when the queue is empty.
bool PeekWindowMessage(WindowMessage* out);
// Window thread: hands the message to the window procedure (private platform messages are
// handled here and never reach it). Keeps the key list's key states up to date on the way.
intptr_t DispatchWindowMessage(const WindowMessage& message);
// The default handling of a message the window procedure does not handle.
intptr_t DefWindowProc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

enum class WaitResult { kEvent, kMessages, kTimeout, kFailed };
// Window thread: waits until the event is signalled (consuming it), a message is queued, or the
// time-out passes. Meanwhile SDL events are turned into messages and new frames presented.
WaitResult WaitForEventOrMessages(AutoResetEvent& event, int32_t timeoutMs);
// Any thread: wakes a running WaitForEventOrMessages so that it looks again.
void WakeWindowThread();

// Where the picture lies in the window, in device (window) pixels.
struct DisplayMapping {
    int32_t scale = 1;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
};
// Any thread: the mapping in force.
DisplayMapping CurrentDisplayMapping();
// The largest scale, at most `scale`, whose window with an allowance for its title bar and borders
// fits a screen area of the given size; at least 1.
int32_t FitWindowScale(int32_t scale, int32_t usableWidth, int32_t usableHeight);

// What the window thread has shown since the window was created.
struct PresentCounts {
    uint32_t frames = 0;    // changed frames uploaded and presented
    uint32_t repaints = 0;  // whole-window presents of the frame on the screen
    uint32_t rows = 0;      // frame rows uploaded by those frames
};
// Any thread: the counts so far (all zero headless).
PresentCounts CurrentPresentCounts();
// Window thread: the presenter in use, "surface" or "renderer"; empty headless or without a window.
const char* CurrentPresenterName();

// Device pixels to logical ones, clamped to the picture's edge.
void MapDeviceToLogical(const DisplayMapping& mapping, int32_t* x, int32_t* y);
// Logical pixels to the device pixel at the middle of the logical pixel's block.
void MapLogicalToDevice(const DisplayMapping& mapping, int32_t* x, int32_t* y);

// The coordinate word of the last stylus message dispatched (device pixels).
intptr_t LastPointerCoordinates();

// Window thread: minimizes the window (headless: nothing).
void MinimizeAppWindow(WindowHandle window);
// Window thread: restores and raises the window and gives it the input focus.
void RaiseAppWindow(WindowHandle window);
// Any thread: asks the window thread to raise the window (used by the single-instance listener);
// false when there is no window on a screen to raise (none yet, none any more, or headless).
bool RequestRaiseAppWindow();
// Window thread: toggles desktop fullscreen (headless: nothing).
void ToggleAppWindowFullscreen(WindowHandle window);

// Window thread: an error message box owned by the window; headless (or without a window that
// can show one) the caption and text go to standard error instead. Texts are UTF-8.
void ShowMessageBox(WindowHandle window, const char* text, const char* caption);
// Window thread: an error message box of its own, with no window of the game, for a start that
// ends before its window could say why; waits until it is dismissed. False at once when no box
// can be shown (no display named, or SDL cannot reach it). Texts are UTF-8.
bool ShowStandaloneMessageBox(const char* text, const char* caption);

// A private message whose wparam is handed to the sync handler when it is dispatched, so that a
// poster learns when every message it posted before has been handled.
constexpr uint32_t kWindowSyncMessage = WM_USER + 0x70;
using WindowSyncHandler = void (*)(uintptr_t token, void* user);
void SetWindowSyncHandler(WindowSyncHandler handler, void* user);

// Called on the window thread as soon as the window exists (after WM_CREATE, before
// CreateAppWindow returns, so before any frame can have been drawn): the moment from which a
// real-time script counts its ticks. Setting another handler, or null, waits for a running call.
using WindowCreatedHandler = void (*)(void* user);
void SetWindowCreatedHandler(WindowCreatedHandler handler, void* user);
