// AppFrame: the application framework: Run and its start-up errors, the message pump, the window
// procedure, the LoopThread with its adaptive pacing, and the suspend and resume sequence.
//
// Index: process-wide values; construction and the simple operations; SetError; Run and the
// pieces of start-up and shutdown; the window procedure with suspend and resume; the LoopThread;
// PresentFrame.
#include "shell/AppFrame.h"

#include <cstdio>
#include <string>
#include <system_error>

#include "base/Log.h"
#include "engine/scenes/ReplayWatch.h"
#include "engine/scenes/Scene.h"
#include "engine/scenes/SceneStack.h"
#include "platform/Clock.h"
#include "platform/EmbeddedResources.h"
#include "platform/SingleInstance.h"
#include "platform/Window.h"
#include "platform/WindowMessages.h"
#include "settings/JoinLink.h"

namespace {

std::atomic<int32_t> g_targetFrameRate{kInitialTargetFrameRate};
// The application whose LoopThread runs (stored by the thread) or whose window exists (stored by
// the window procedure at WM_CREATE).
std::atomic<AppFrame*> g_currentApp{nullptr};
// The window's application object, remembered at WM_CREATE.
std::atomic<AppFrame*> g_windowApp{nullptr};

constexpr size_t kMaxTextLength = 259;  // 260 characters with the terminator

// How long the parked LoopThread waits at a time: on the real clock the bound of its wait for an
// activation or the quit; under the virtual clock the step by which time passes while parked.
constexpr int32_t kParkStepMs = 250;
// The longest sleep of an idle LoopThread before it asks again whether a frame would change
// anything (input and the quit wake it at once): at most 10 wake-ups a second while idle.
constexpr int32_t kIdleWaitMs = 100;

// The window messages whose hooks queue input for the frame loop.
bool IsInputMessage(uint32_t message) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_MOUSEWHEEL:
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
            return true;
        default:
            return false;
    }
}

// Sets the event when it goes out of scope: after the message's hook has queued its input, so
// that the woken loop finds it.
class WakeOnReturn {
public:
    explicit WakeOnReturn(AutoResetEvent* event) : m_event(event) {}
    ~WakeOnReturn() {
        if (m_event) m_event->Set();
    }
    WakeOnReturn(const WakeOnReturn&) = delete;
    WakeOnReturn& operator=(const WakeOnReturn&) = delete;

private:
    AutoResetEvent* m_event;
};

// On the handheld this hides or shows the taskbar and covers the screen. A desktop window has
// no taskbar to hide: fullscreen is the window's own business (F11, --fullscreen).
void SetFullScreen(AppWindow* window, bool on) {
    (void)window, (void)on;
}

// The lock and socket name of the single-instance guard: the title's letters and digits.
std::string InstanceName(const char16_t* title) {
    std::string name;
    for (const char16_t* p = title; p && *p; ++p) {
        const char16_t c = *p;
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) name += static_cast<char>(c);
        if (c >= u'A' && c <= u'Z') name += static_cast<char>(c - u'A' + u'a');
    }
    return name.empty() ? "app" : name;
}

// On the listener's thread: a join link passed on by a later start is outside input, checked
// again here; a good one waits for the frame loop (JoinLink's mailbox), a bad one only raises.
bool RaiseRequested(void*, const std::string& passedOn) {
    if (!passedOn.empty()) {
        WString server;
        if (JoinLink::Parse(passedOn, &server))
            JoinLink::Post(server);
        else
            LogMessage(LogLevel::kWarning, "a later start passed on '%s', which is no join link; ignored",
                       QuoteForLog(passedOn).c_str());
    }
    return RequestRaiseAppWindow();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and the simple operations
// ---------------------------------------------------------------------------------------------

AppFrame::AppFrame(const AppConfig& config, const RunOptions& options)
    : m_config(config), m_options(options) {
    if (config.title && config.title[0]) m_windowClassName = WString(config.title) + WString(u" WndCls");
    SetFrameHost(this);
}

AppFrame::~AppFrame() {
    // A Run that returned has joined its thread; this only guards a Run that never started it.
    if (m_loopThread.joinable()) {
        RequestQuit();
        m_loopResume.Set();
        m_loopThread.join();
    }
    if (GetFrameHost() == this) SetFrameHost(nullptr);
    AppFrame* self = this;
    g_currentApp.compare_exchange_strong(self, nullptr);
    // The members go in reverse order: timer, input, back buffer, display.
}

int32_t AppFrame::Quit() {
    RequestQuit();
    return 0;
}

// Every way to quit comes here, so that a LoopThread parked while inactive hears it at once.
void AppFrame::RequestQuit() {
    m_quit.store(1);
    m_loopWake.Set();
}

int32_t AppFrame::Minimize() {
    m_minimizeRequested.store(1);
    return 0;
}

int32_t AppFrame::SetSkipFrames(int32_t count) {
    if (count <= 0) return E_FAIL;
    m_framesToSkip.store(count);
    return 0;
}

int32_t AppFrame::SetDisplayMode(int32_t mode) {
    m_config.displayMode = mode;
    if (m_loopThread.joinable()) m_modeChangeRequested.store(1);
    return 0;
}

int32_t AppFrame::GetDisplayMode(int32_t* mode) {
    return m_display.GetDisplayMode(mode);
}

int32_t AppFrame::TargetFrameRate() {
    return g_targetFrameRate.load();
}

AppFrame* AppFrame::Current() {
    return g_currentApp.load();
}

// ---------------------------------------------------------------------------------------------
// SetError
// ---------------------------------------------------------------------------------------------

int32_t AppFrame::SetError(const char16_t* text, int32_t code) {
    if (!text) {
        m_errorText = WString(u"Invalid error code description.");
        return E_FAIL;
    }
    if (code == kKitNot16Bit) {
        m_errorText = WString(u"This application requires a 16-bit Pocket PC or Smartphone.");
    } else if (code == kKitMissingLibrary) {
        m_errorText = WString(
            u"Missing or incorrect file: \"gx.dll\". Please copy this file to the \\windows folder on this "
            u"device.");
    } else {
        m_errorText = WString(text);
        if (code != 0) {
            char line[40];
            std::snprintf(line, sizeof line, "\nError code=0x%x.", static_cast<unsigned>(code));
            m_errorText += WString::FromNarrow(line);
        }
    }
    if (m_errorText.Length() > kMaxTextLength)
        m_errorText = m_errorText.Left(static_cast<int32_t>(kMaxTextLength));
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Run
// ---------------------------------------------------------------------------------------------

int32_t AppFrame::Run() {
    if (!m_config.title || !m_config.title[0] || m_config.frameRate <= 0) {
        SetError(u"Invalid configuration.", 0);
        return E_FAIL;
    }
    g_targetFrameRate.store(kInitialTargetFrameRate);

    if (!m_options.headless) {
        // Only a headless run goes without a window: asked for one where none can be shown, the
        // program ends at once rather than run unseen. Before the single-instance guard, so
        // that a start without a display says so instead of raising a window it cannot show.
        if (!DisplayAvailable()) {
            SetError(kNoDisplayText, 0);
            return kNoDisplayFailure;
        }
        if (!TakeSingleInstance()) return 0;
    }

    if (const int32_t result = CreateMainWindow(); result < 0) return result;
    // Later starts are answered once there is a window to bring forward.
    if (m_singleInstance) m_singleInstance->Listen(&RaiseRequested, nullptr);

    if (const int32_t result = OpenDisplay(); result < 0) {
        ShutDownWindowAndReport();
        return result;
    }
    for (int step = 0; step < 2; ++step) {
        const int32_t result = step == 0 ? OnInitialize() : OnDisplayReady(&m_display);
        if (result < 0) {
            OnShutdown();
            m_display.CloseDisplay();
            ShutDownWindowAndReport();
            return result;
        }
    }

    m_quit.store(0);
    m_suspendRequested.store(0);
    m_threadDoneEvent.Reset();
    m_threadPausedEvent.Reset();
    m_loopResume.Reset();
    m_loopWake.Reset();
    m_loopFailed.store(false);

    // The thread starts held, as if created suspended, and is let go once the timer runs.
    try {
        m_loopThread = std::thread([this] { LoopThread(); });
    } catch (const std::system_error& error) {
        SetError(u"Could not create primary thread.", error.code().value());
        OnShutdown();
        m_display.CloseDisplay();
        ShutDownWindowAndReport();
        return E_FAIL;
    }
    // Nothing else is waited for: the window and the display exist, and the LoopThread's first
    // flip reaches the screen through the message wait below (an expose repaints it should the
    // window not be mapped yet).
    m_timer.StartTimer(m_config.frameRate);
    m_loopResume.Set();

    // The pump leaves only through the thread's end: whatever sets quit makes the thread end.
    for (;;) {
        const WaitResult wait = WaitForEventOrMessages(m_threadDoneEvent, 250);
        if (wait == WaitResult::kEvent) break;
        if (wait == WaitResult::kFailed) {
            RequestQuit();
            continue;
        }
        WindowMessage message;
        while (PeekWindowMessage(&message)) {
            if (message.message == WM_QUIT)
                RequestQuit();
            else
                DispatchWindowMessage(message);
        }
    }
    // The join is the whole hand-over: once it returns the display and the back buffer are the
    // window thread's alone.
    m_loopThread.join();
    const int32_t shutdown = OnShutdown();
    m_display.CloseDisplay();
    ShutDownWindowAndReport();
    if (shutdown < 0) return shutdown;
    // A loop that ended on a failure has shown its error; the exit status says so too.
    return m_loopFailed.load() ? E_FAIL : 0;
}

// Headless runs take no part, so that tests and scripted runs can go side by side. A copy that
// holds the lock but shows no window (or does not answer) must not keep the game away for good:
// the start goes on, and says what holds the lock.
bool AppFrame::TakeSingleInstance() {
    m_singleInstance = std::make_unique<SingleInstance>(InstanceName(m_config.title));
    if (m_singleInstance->Acquire() != SingleInstance::Result::kAnotherRuns) return true;
    const SingleInstance::Answer answer = m_singleInstance->SignalRunning(m_options.joinLink);
    if (answer == SingleInstance::Answer::kRaised) {
        LogMessage(LogLevel::kNote, m_options.joinLink.empty()
                                        ? "already running; its window was brought forward"
                                        : "already running; the join was passed to its window");
        m_singleInstance.reset();
        return false;
    }
    const int holder = m_singleInstance->HolderProcessId();
    const std::string who = holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string();
    LogMessage(
        LogLevel::kWarning, "another copy%s holds %s but %s; starting anyway", who.c_str(),
        m_singleInstance->LockPath().c_str(),
        answer == SingleInstance::Answer::kNoWindow ? "shows no window" : "did not answer within a second");
    m_singleInstance.reset();
    return true;
}

int32_t AppFrame::CreateMainWindow() {
    WindowOptions options;
    options.headless = m_options.headless;
    options.scale = m_options.scale;
    options.fullscreen = m_options.fullscreen;
    options.doubleClicks = m_config.doubleClick != 0;
    // A pad plugged into the machine must not reach a scripted headless run.
    options.gamepads = !m_options.headless;
    if (m_config.iconNumber != 0) {
        if (const EmbeddedResource* icon = FindEmbeddedResource(m_config.iconNumber, "ICON")) {
            options.iconPng = icon->data;
            options.iconSize = icon->size;
        }
    }
    AppWindow* window = CreateAppWindow(m_config.title, options, &AppFrame::StaticWindowProc, this);
    if (!window && !m_options.headless) {
        // A window that cannot be made is no display to the user, whatever SDL met on the way.
        SetError(kNoDisplayText, 0);
        return kNoDisplayFailure;
    }
    if (!window) {
        SetError(u"Could not create main window.", 0);
        return E_FAIL;
    }
    m_window.store(window);
    SetFullScreen(window, true);
    return 0;
}

int32_t AppFrame::OpenDisplay() {
    if (m_config.displayMode != 0) {
        if (const KitResult result = m_display.SetDisplayMode(m_config.displayMode); result < 0) {
            SetError(u"Could not change display mode.", result);
            return result;
        }
    }
    if (const KitResult result = m_display.OpenDisplay(m_window.load(), m_config.displayFlags); result < 0) {
        SetError(u"Could not open display.", result);
        return result;
    }
    if (const KitResult result = m_display.GetBackBuffer(&m_backBuffer); result < 0) {
        SetError(u"Could not retrieve backbuffer.", result);
        return result;
    }
    return 0;
}

void AppFrame::ShutDownWindowAndReport() {
    AppWindow* window = m_window.load();
    SetFullScreen(window, false);
    if (!m_errorText.IsEmpty()) {
        ShowMessageBox(window, m_errorText.ToUtf8().c_str(), "Error");
        m_errorShown = true;
    }
    DestroyAppWindow(window);
    m_window.store(nullptr);
    AppFrame* self = this;
    g_windowApp.compare_exchange_strong(self, nullptr);
    m_singleInstance.reset();
}

// ---------------------------------------------------------------------------------------------
// The window procedure
// ---------------------------------------------------------------------------------------------

intptr_t AppFrame::StaticWindowProc(AppWindow* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message == WM_CREATE) {
        // The window message carries the application in its lparam, as the window's creation passed it.
        AppFrame* app = reinterpret_cast<AppFrame*>(lparam);  // NOLINT(performance-no-int-to-ptr)
        g_windowApp.store(app);
        g_currentApp.store(app);
    }
    AppFrame* app = g_windowApp.load();
    if (!app) return DefWindowProc(window, message, wparam, lparam);
    return app->WindowProc(window, message, wparam, lparam);
}

intptr_t AppFrame::WindowProc(AppWindow* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    const WakeOnReturn wake(IsInputMessage(message) ? &m_loopWake : nullptr);
    auto position = [this, lparam](KitPoint* point) {
        point->x = CoordinateX(lparam);
        point->y = CoordinateY(lparam);
        m_display.DeviceToLogical(point);
    };
    KitPoint point;
    switch (message) {
        case WM_CREATE:
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case WM_ACTIVATE:
            // A desktop game does not pull the foreground back when it loses it; a deactivation
            // changes nothing, so a pause the player chose stays as it is.
            if (LowWord(wparam) != WA_INACTIVE) Activate();
            return 0;
        case WM_KEYDOWN: {
            if (lparam & kKeyPreviousStateBit) return 0;  // auto-repeat
            KitKeyList keys;
            m_input.GetKeyList(&keys);
            OnKeyDown(static_cast<int32_t>(wparam), &keys);
            return 0;
        }
        case WM_KEYUP: {
            KitKeyList keys;
            m_input.GetKeyList(&keys);
            OnKeyUp(static_cast<int32_t>(wparam), &keys);
            return 0;
        }
        case WM_CHAR:
            OnChar(static_cast<int32_t>(wparam));
            return 0;
        case WM_MOUSEWHEEL:
            OnWheel(static_cast<int16_t>((wparam >> 16) & 0xFFFF) / kWheelDelta);
            return 0;
        case WM_SYSCOMMAND:
            if ((wparam & 0xFFF0) == SC_CLOSE) {
                RequestQuit();
                return 0;
            }
            return DefWindowProc(window, message, wparam, lparam);
        case WM_MOUSEMOVE:
            if (!m_active.load()) return DefWindowProc(window, message, wparam, lparam);
            position(&point);
            OnStylusMove(point.x, point.y);
            return 0;
        case WM_LBUTTONDOWN:
            position(&point);
            OnStylusDown(point.x, point.y);
            return 0;
        case WM_LBUTTONUP:
            position(&point);
            OnStylusUp(point.x, point.y);
            return 0;
        case WM_LBUTTONDBLCLK:
            position(&point);
            OnStylusDoubleClick(point.x, point.y);
            return 0;
        case SuspendMessage:
            Suspend();
            return 0;
        default:
            return DefWindowProc(window, message, wparam, lparam);
    }
}

// The suspend sequence: park the LoopThread, then minimize and let the display go. A loop that
// does not park in time (stuck in a long frame) must not hang the window thread: the suspend is
// given up and the game stays in front, as the display cannot be let go under a running frame.
void AppFrame::Suspend() {
    if (!m_active.load()) return;
    m_threadPausedEvent.Reset();  // a signal left from an earlier, given-up suspend is stale
    m_active.store(0);
    m_suspendRequested.store(1);
    if (!m_threadPausedEvent.Wait(kSuspendWaitMs)) {
        m_suspendRequested.store(0);
        m_active.store(1);
        m_loopWake.Set();  // the loop may have parked just after the wait gave up
        LogMessage(LogLevel::kWarning, "the frame loop did not pause within %d ms; not minimising",
                   kSuspendWaitMs);
        return;
    }
    SetFullScreen(m_window.load(), false);
    MinimizeAppWindow(m_window.load());
    m_input.CloseInput();
    m_display.SuspendDisplay();
}

// Resume: input, display and timer back, then the parked LoopThread carries on.
void AppFrame::Activate() {
    if (m_active.load()) return;
    SetFullScreen(m_window.load(), true);
    m_input.OpenInput();
    m_display.ResumeDisplay();
    // The pacing goes on from the rate it had reached; restarting at the configured rate would
    // leave the timer there, as the pacing only restarts it when the target moves.
    m_timer.StartTimer(g_targetFrameRate.load());
    m_active.store(1);
    m_loopWake.Set();
}

// ---------------------------------------------------------------------------------------------
// The LoopThread
// ---------------------------------------------------------------------------------------------

void AppFrame::LoopThread() {
    m_loopResume.Wait();
    g_currentApp.store(this);
    uint32_t flags = 0;
    while (!m_quit.load()) {
        // Mode change.
        if (m_modeChangeRequested.load() && !ApplyModeChange()) {
            m_loopFailed.store(true);
            break;
        }
        if (m_quit.load()) break;

        // Minimize: the window thread runs the suspend sequence.
        if (m_minimizeRequested.load()) {
            PostWindowMessage(m_window.load(), SuspendMessage, 0, 0);
            m_minimizeRequested.store(0);
        }
        if (m_quit.load()) break;

        // Idle: the frame would show the picture already shown, so it is neither drawn nor
        // compared; the loop sleeps until input, an activation or the quit wakes it, or the
        // bound passes, and then paces its frames afresh (the sleep is no late frame). The
        // virtual clock moves only in the frame waits, so there every frame runs as before.
        if (m_active.load() && m_framesToSkip.load() == 0 && !IsVirtualClock() && FrameIsIdle()) {
            m_loopWake.Wait(kIdleWaitMs);
            m_timer.StartTimer(g_targetFrameRate.load());
            continue;
        }

        // Frame.
        if (m_active.load()) {
            if (m_framesToSkip.load() != 0) {
                m_framesToSkip.fetch_sub(1);
            } else if (OnFrame(&m_backBuffer, flags) < 0) {
                break;
            }
        }
        if (m_quit.load()) break;

        // Flip.
        if (m_active.load() && m_display.Flip() == kKitBackBufferLost) m_display.GetBackBuffer(&m_backBuffer);
        if (m_quit.load()) break;

        // Pacing: one step of 5 towards a rate the frames keep up with; a bound stays as it is.
        flags &= ~kFrameLate;
        if (m_active.load() && ReplayWatch::Active()) {
            ReplayWatch::WaitForNextFrame(&AppFrame::RedrawWatched);
        } else if (m_active.load()) {
            const bool late = m_timer.WaitForNextFrame() == kKitFrameLate;
            if (late) {
                flags |= kFrameLate;
                SleepMs(1);
            }
            const int32_t rate = g_targetFrameRate.load();
            if (late && rate > kMinTargetFrameRate) {
                g_targetFrameRate.store(rate - 5);
                m_timer.StartTimer(rate - 5);
            } else if (!late && rate < kMaxTargetFrameRate) {
                g_targetFrameRate.store(rate + 5);
                m_timer.StartTimer(rate + 5);
            }
        }

        // Parking while inactive.
        flags &= ~kFrameBackFromInactive;
        if (m_quit.load()) break;
        if (!m_active.load()) {
            if (m_suspendRequested.load()) m_threadPausedEvent.Set();
            ParkWhileInactive();
            flags |= kFrameBackFromInactive;
        }
    }
    m_threadPausedEvent.Set();
    m_threadDoneEvent.Set();
}

// On the real clock the parked loop waits for the wake-up that an activation or the quit sends
// (the bound only guards a waker that sets its flag without it). Under the virtual clock it
// sleeps in steps instead: those sleeps are how time passes, and scripted input is let in, while
// nothing is drawn.
void AppFrame::ParkWhileInactive() {
    while (!m_quit.load() && !m_active.load()) {
        if (IsVirtualClock())
            SleepMs(kParkStepMs);
        else
            m_loopWake.Wait(kParkStepMs);
    }
}

bool AppFrame::ApplyModeChange() {
    if (const KitResult result = m_display.SetDisplayMode(m_config.displayMode); result < 0) {
        SetError(u"Could not change display mode.", result);
        return false;
    }
    if (const KitResult result = m_display.GetBackBuffer(&m_backBuffer); result < 0) {
        SetError(u"Could not retrieve backbuffer.", result);
        return false;
    }
    if (OnDisplayReady(&m_display) < 0) return false;
    // The pointer may now lie over another logical point: tell the scene where it is.
    PostWindowMessage(m_window.load(), WM_MOUSEMOVE, 0, LastPointerCoordinates());
    SleepMs(10);
    m_timer.StartTimer(g_targetFrameRate.load());
    m_modeChangeRequested.store(0);
    return true;
}

// ---------------------------------------------------------------------------------------------
// PresentFrame
// ---------------------------------------------------------------------------------------------

// A watched replay paused: its frame drawn again (the overlay says so), nothing else runs.
void AppFrame::RedrawWatched() {
    AppFrame* app = g_currentApp.load();
    Scene* scene = SceneStack::CurrentScene();
    if (!app || !scene || !app->m_active.load()) return;
    scene->DrawSprites(&app->m_backBuffer);
    if (app->m_display.Flip() == kKitBackBufferLost) app->m_display.GetBackBuffer(&app->m_backBuffer);
}

void AppFrame::PresentFrame() {
    if (m_quit.load()) return;
    if (m_active.load() && m_display.Flip() == kKitBackBufferLost) m_display.GetBackBuffer(&m_backBuffer);
    if (!m_quit.load() && m_active.load() && ReplayWatch::Active()) {
        ReplayWatch::WaitForNextFrame(&AppFrame::RedrawWatched);
        return;
    }
    if (!m_quit.load() && m_active.load() && m_timer.WaitForNextFrame() == kKitFrameLate) SleepMs(1);
}
