// AppFrame: the application framework: the main window, the display with its back buffer, key
// input, the frame timer, and the LoopThread that produces frames.
//
// The window (main) thread runs Run: it creates the window and the display, starts the
// LoopThread, pumps window messages (WindowProc turns them into the input hooks) and tears
// everything down when the LoopThread has ended. The LoopThread calls OnFrame once per frame,
// flips the back buffer and paces itself (TargetFrameRate adapts by 5 per frame within 10..90).
// The flags below are written by one thread and polled by the other, as the hand-over requires;
// the events carry what must be waited for: the LoopThread's release once the timer runs, its
// wake-up while parked, its pause for a suspend and its end. No start or stop waits a fixed time.
// Derived classes override the hooks; the base hooks do nothing and return 0.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "base/WString.h"
#include "engine/scenes/FrameHost.h"
#include "platform/AutoResetEvent.h"
#include "platform/KitDisplay.h"
#include "platform/KitInput.h"
#include "platform/KitSurface.h"
#include "platform/KitTimer.h"
#include "shell/AppConfig.h"

class SingleInstance;
struct AppWindow;
struct KitKeyList;

// E_FAIL, the framework's failure status.
constexpr int32_t E_FAIL = kKitFail;
// Run's failure when a window was wanted and there is no display to show it on (none named, one
// named but not reachable, or the window cannot be made); its low byte makes the exit status 1.
constexpr int32_t kNoDisplayFailure = static_cast<int32_t>(0x80040001u);
// The error text of that failure.
constexpr const char16_t* kNoDisplayText =
    u"no display: set DISPLAY or WAYLAND_DISPLAY, or run with --headless";
// How long a suspending window thread waits for the frame loop to park (ms); when the loop does
// not answer in time the suspend is given up.
constexpr int32_t kSuspendWaitMs = 2000;

// The frame rate the pacing starts from and its bounds.
constexpr int32_t kInitialTargetFrameRate = 50;
constexpr int32_t kMinTargetFrameRate = 10;
constexpr int32_t kMaxTargetFrameRate = 90;

// Frame flags handed to OnFrame.
constexpr uint32_t kFrameLate = 0x1;              // the previous frame ran late
constexpr uint32_t kFrameBackFromInactive = 0x2;  // the loop has just come back from being inactive

class AppFrame : public FrameHost {
public:
    explicit AppFrame(const AppConfig& config, const RunOptions& options = RunOptions());
    // Destroys the frame timer, the input, the back buffer and the display, in that order.
    ~AppFrame() override;
    AppFrame(const AppFrame&) = delete;
    AppFrame& operator=(const AppFrame&) = delete;

    // The whole life of the application; returns the exit status (0, or a negative failure).
    virtual int32_t Run();
    // Ends the application (the LoopThread finishes its pass, then the window thread shuts down).
    virtual int32_t Quit();
    // Asks the LoopThread to start the suspend sequence.
    virtual int32_t Minimize();
    // Leaves `count` frames without OnFrame (the back buffer is still flipped); a count of 0 or
    // less is E_FAIL and changes nothing.
    virtual int32_t SetSkipFrames(int32_t count);
    // Chooses the display mode; applied by the LoopThread when it runs.
    virtual int32_t SetDisplayMode(int32_t mode);
    virtual int32_t GetDisplayMode(int32_t* mode);
    // Stores the error text shown at shutdown (with "\nError code=0x%x." when code is not 0).
    virtual int32_t SetError(const char16_t* text, int32_t code);
    // Called once the display is open.
    virtual int32_t OnInitialize() { return 0; }
    // Called after the LoopThread has ended, and when start-up fails after the display opened.
    virtual int32_t OnShutdown() { return 0; }
    // Called after OnInitialize and after every display-mode change.
    virtual int32_t OnDisplayReady(KitDisplay* display) { return (void)display, 0; }
    // Draws the next frame into the back buffer (LoopThread); a negative result ends the loop.
    virtual int32_t OnFrame(KitSurface* backBuffer, uint32_t frameFlags) {
        return (void)backBuffer, (void)frameFlags, 0;
    }
    // LoopThread, before a frame: true when the frame would show the picture already shown, so
    // that it is neither drawn nor flipped and the loop may sleep (see LoopThread).
    virtual bool FrameIsIdle() { return false; }
    // Input hooks, on the window thread; positions are logical display coordinates.
    virtual int32_t OnKeyDown(int32_t key, const KitKeyList* keys) { return (void)key, (void)keys, 0; }
    virtual int32_t OnKeyUp(int32_t key, const KitKeyList* keys) { return (void)key, (void)keys, 0; }
    virtual int32_t OnStylusDown(int32_t x, int32_t y) { return (void)x, (void)y, 0; }
    virtual int32_t OnStylusUp(int32_t x, int32_t y) { return (void)x, (void)y, 0; }
    virtual int32_t OnStylusDoubleClick(int32_t x, int32_t y) { return (void)x, (void)y, 0; }
    virtual int32_t OnStylusMove(int32_t x, int32_t y) { return (void)x, (void)y, 0; }
    // A character typed on the keyboard (one UTF-16 unit; 8 = backspace).
    virtual int32_t OnChar(int32_t character) { return (void)character, 0; }
    // The mouse wheel turned by `steps` notches (positive: away from the user).
    virtual int32_t OnWheel(int32_t steps) { return (void)steps, 0; }
    // The window procedure body.
    virtual intptr_t WindowProc(AppWindow* window, uint32_t message, uintptr_t wparam, intptr_t lparam);

    // FrameHost: the back buffer, and a flip plus a frame wait for blocking animations.
    KitSurface* BackBuffer() override { return &m_backBuffer; }
    void PresentFrame() override;
    // A paused watched replay: the current scene drawn and shown again (ReplayWatch).
    static void RedrawWatched();

    // The stored error text (empty when there is none).
    const WString& ErrorText() const { return m_errorText; }
    // Whether the error text was shown (message box or, headless, standard error) at shutdown.
    bool ErrorShown() const { return m_errorShown; }
    AppWindow* Window() const { return m_window.load(); }
    bool IsActive() const { return m_active.load() != 0; }
    bool IsQuitting() const { return m_quit.load() != 0; }
    const AppConfig& Config() const { return m_config; }
    const WString& WindowClassName() const { return m_windowClassName; }
    // The rate the frame timer was last started with.
    int32_t TimerRate() const { return m_timer.Rate(); }

    // The pacing's current target (process-wide, as the framework has one loop).
    static int32_t TargetFrameRate();
    // The application object whose LoopThread or window runs, or null.
    static AppFrame* Current();

protected:
    KitDisplay& Display() { return m_display; }
    KitInput& Input() { return m_input; }
    KitTimer& Timer() { return m_timer; }

private:
    static intptr_t StaticWindowProc(AppWindow* window, uint32_t message, uintptr_t wparam, intptr_t lparam);
    // False when another copy brought its window forward and this start is to end.
    bool TakeSingleInstance();
    int32_t CreateMainWindow();
    int32_t OpenDisplay();
    void ShutDownWindowAndReport();
    void LoopThread();
    // Sets quit and wakes a parked LoopThread.
    void RequestQuit();
    // LoopThread: waits while inactive until an activation or the quit.
    void ParkWhileInactive();
    bool ApplyModeChange();
    void Suspend();
    void Activate();

    std::atomic<AppWindow*> m_window{nullptr};
    std::atomic<int32_t> m_active{1};
    std::atomic<int32_t> m_modeChangeRequested{0};
    std::atomic<int32_t> m_minimizeRequested{0};
    std::atomic<int32_t> m_framesToSkip{0};
    std::thread m_loopThread;
    std::atomic<int32_t> m_quit{0};
    std::atomic<int32_t> m_suspendRequested{0};
    AutoResetEvent m_threadDoneEvent;
    AutoResetEvent m_threadPausedEvent;
    WString m_errorText;
    WString m_windowClassName;
    AppConfig m_config;
    KitDisplay m_display;
    KitSurface m_backBuffer;
    KitInput m_input;
    KitTimer m_timer;

    RunOptions m_options;
    AutoResetEvent m_loopResume;  // holds the new LoopThread until the timer runs
    // Wakes the parked or idle LoopThread: set on activation, on quit and after every input
    // message has been handed to its hook.
    AutoResetEvent m_loopWake;
    std::atomic<bool> m_loopFailed{false};
    std::unique_ptr<SingleInstance> m_singleInstance;
    bool m_errorShown = false;
};
