// Window: the one main window, its message queue and its message wait, over SDL2.
//
// Index:
//   1. state: the window record, the message queue, the wake-up, the mapping
//   2. key mapping
//   3. picture placement and presenting
//   4. SDL events to window messages
//   5. creation, destruction and the public operations
//
// Only the window thread calls SDL video functions. Other threads reach it through the message
// queue and WakeWindowThread: headless, that wakes a condition variable; with a window, it pushes
// an SDL user event, which ends SDL_WaitEventTimeout at once.
#include "platform/Window.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/Log.h"
#include "base/Utf8.h"
#include "platform/AutoResetEvent.h"
#include "platform/Gamepad.h"
#include "platform/KitInput.h"
#include "platform/KitTypes.h"
#include "platform/Presenter.h"
#include "platform/WindowPresenter.h"

// ---------------------------------------------------------------------------------------------
// 1. State
// ---------------------------------------------------------------------------------------------

struct AppWindow {
    WindowProcFn proc = nullptr;
    bool headless = true;
    bool doubleClicks = false;
    int32_t fixedScale = 0;  // --scale, or 0 for the largest that fits
    SDL_Window* sdlWindow = nullptr;
    std::unique_ptr<Presenter> presenter;
    // Keys whose down was taken by a window shortcut: their up is taken too.
    bool swallowedKey[SDL_NUM_SCANCODES] = {};
    uint16_t frame[WindowPresenter::kFramePixels] = {};  // the frame on the screen
    WindowPresenter::ChangedRows changedRows;            // the rows of the last take
    bool hasFrame = false;
};

namespace {

// Headless with controllers (tests): how often the window thread looks at them.
constexpr int64_t kGamepadPollMs = 5;

// A private message: raise the window (posted by the single-instance listener).
constexpr uint32_t kRaiseMessage = WM_USER + 0x71;

AppWindow g_window;
std::atomic<AppWindow*> g_current{nullptr};

// The queue is a fixed ring, so posting never allocates; like the handheld's queue it has a
// limit, and a post beyond it fails.
constexpr int32_t kQueueCapacity = 4096;
std::mutex g_queueMutex;
std::condition_variable g_wakeCondition;
WindowMessage g_queue[kQueueCapacity];
int32_t g_queueHead = 0;
int32_t g_queueCount = 0;
uint64_t g_wakeCount = 0;  // bumped by every wake-up, under g_queueMutex

std::atomic<bool> g_sdlVideo{false};
// Set while a window on a screen exists, for the single-instance listener's thread.
std::atomic<bool> g_windowShown{false};
std::atomic<bool> g_sdlWakePushed{false};
uint32_t g_wakeEventType = 0;

std::mutex g_mappingMutex;
DisplayMapping g_mapping;

std::atomic<intptr_t> g_lastPointer{0};

// What the window thread has shown; read by tests and benchmarks from any thread.
std::atomic<uint32_t> g_presentedFrames{0};
std::atomic<uint32_t> g_repaints{0};
std::atomic<uint32_t> g_presentedRows{0};

std::mutex g_syncMutex;
WindowSyncHandler g_syncHandler = nullptr;
void* g_syncUser = nullptr;

// Held while the handler runs, so that whoever removes it knows it has finished.
std::mutex g_createdMutex;
WindowCreatedHandler g_createdHandler = nullptr;
void* g_createdUser = nullptr;

// ---------------------------------------------------------------------------------------------
// 2. Key mapping
// ---------------------------------------------------------------------------------------------

// The virtual-key code of an SDL key, 0 when the game has none for it.
int32_t VirtualKeyFor(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + (key - SDLK_F1);
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return VK_NUMPAD0 + 1 + (key - SDLK_KP_1);
    switch (key) {
        case SDLK_BACKSPACE:
            return VK_BACK;
        case SDLK_TAB:
            return VK_TAB;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return VK_RETURN;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
            return VK_SHIFT;
        case SDLK_LCTRL:
        case SDLK_RCTRL:
            return VK_CONTROL;
        case SDLK_LALT:
        case SDLK_RALT:
            return VK_MENU;
        case SDLK_PAUSE:
            return VK_PAUSE;
        case SDLK_CAPSLOCK:
            return VK_CAPITAL;
        case SDLK_ESCAPE:
            return VK_ESCAPE;
        case SDLK_SPACE:
            return VK_SPACE;
        case SDLK_PAGEUP:
            return VK_PRIOR;
        case SDLK_PAGEDOWN:
            return VK_NEXT;
        case SDLK_END:
            return VK_END;
        case SDLK_HOME:
            return VK_HOME;
        case SDLK_LEFT:
            return VK_LEFT;
        case SDLK_UP:
            return VK_UP;
        case SDLK_RIGHT:
            return VK_RIGHT;
        case SDLK_DOWN:
            return VK_DOWN;
        case SDLK_INSERT:
            return VK_INSERT;
        case SDLK_DELETE:
            return VK_DELETE;
        case SDLK_KP_0:
            return VK_NUMPAD0;
        case SDLK_KP_MULTIPLY:
            return VK_MULTIPLY;
        case SDLK_KP_PLUS:
            return VK_ADD;
        case SDLK_KP_MINUS:
            return VK_SUBTRACT;
        case SDLK_KP_PERIOD:
            return VK_DECIMAL;
        case SDLK_KP_DIVIDE:
            return VK_DIVIDE;
        case SDLK_SEMICOLON:
            return VK_OEM_1;
        case SDLK_EQUALS:
            return VK_OEM_PLUS;
        case SDLK_COMMA:
            return VK_OEM_COMMA;
        case SDLK_MINUS:
            return VK_OEM_MINUS;
        case SDLK_PERIOD:
            return VK_OEM_PERIOD;
        case SDLK_SLASH:
            return VK_OEM_2;
        case SDLK_BACKQUOTE:
            return VK_OEM_3;
        case SDLK_LEFTBRACKET:
            return VK_OEM_4;
        case SDLK_BACKSLASH:
            return VK_OEM_5;
        case SDLK_RIGHTBRACKET:
            return VK_OEM_6;
        case SDLK_QUOTE:
            return VK_OEM_7;
        default:
            return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// 3. Picture placement and presenting
// ---------------------------------------------------------------------------------------------

void SetMapping(const DisplayMapping& mapping) {
    std::lock_guard<std::mutex> lock(g_mappingMutex);
    g_mapping = mapping;
}

// The largest integer scale at which the picture fits the presenter's output (in pixels, so
// that high-DPI screens get a sharp picture too), centred with black bars.
void UpdateMapping(AppWindow& w) {
    if (!w.presenter) return;
    int32_t outW = 0, outH = 0;
    if (!w.presenter->OutputSize(&outW, &outH)) return;
    DisplayMapping m;
    m.scale = std::max(1, std::min(outW / kDisplayWidth, outH / kDisplayHeight));
    m.offsetX = (outW - kDisplayWidth * m.scale) / 2;
    m.offsetY = (outH - kDisplayHeight * m.scale) / 2;
    SetMapping(m);
}

// Paints the whole window with the frame on the screen: creation, expose, resize, fullscreen.
void Present(AppWindow& w) {
    if (!w.presenter) return;
    WindowPresenter::MarkAllRows(&w.changedRows);
    w.presenter->Present(w.hasFrame ? w.frame : nullptr, w.changedRows, CurrentDisplayMapping(),
                         PaintScope::kWholeWindow);
    g_repaints.fetch_add(1, std::memory_order_relaxed);
}

// Shows the frame loop's newest frame, when it differs from the one on the screen; only its
// changed rows are sent.
void PresentNewFrame(AppWindow& w) {
    if (!w.presenter || !WindowPresenter::TakeNewFrame(w.frame, &w.changedRows)) return;
    w.hasFrame = true;
    w.presenter->Present(w.frame, w.changedRows, CurrentDisplayMapping(), PaintScope::kChangedRows);
    g_presentedFrames.fetch_add(1, std::memory_order_relaxed);
    g_presentedRows.fetch_add(static_cast<uint32_t>(w.changedRows.count), std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
// 4. SDL events to window messages
// ---------------------------------------------------------------------------------------------

void Post(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    PostWindowMessage(&g_window, message, wparam, lparam);
}

// A mouse position in window coordinates as device pixels (the presenter's output may have more
// pixels than the window has coordinates), kept inside the coordinate word's unsigned range:
// a drag past the left or top edge must not wrap round to the far side.
intptr_t DeviceCoordinates(AppWindow& w, int32_t x, int32_t y) {
    int winW = 0, winH = 0;
    int32_t outW = 0, outH = 0;
    SDL_GetWindowSize(w.sdlWindow, &winW, &winH);
    if (w.presenter) w.presenter->OutputSize(&outW, &outH);
    if (winW > 0 && winH > 0 && outW > 0 && outH > 0) {
        x = static_cast<int32_t>(static_cast<int64_t>(x) * outW / winW);
        y = static_cast<int32_t>(static_cast<int64_t>(y) * outH / winH);
    }
    return MakeCoordinateWord(std::clamp(x, 0, 0xFFFF), std::clamp(y, 0, 0xFFFF));
}

void HandleKey(AppWindow& w, const SDL_KeyboardEvent& key) {
    const SDL_Scancode code = key.keysym.scancode;
    if (key.type == SDL_KEYUP) {
        if (code < SDL_NUM_SCANCODES && w.swallowedKey[code]) {
            w.swallowedKey[code] = false;
            return;
        }
        if (const int32_t vk = VirtualKeyFor(key.keysym.sym)) Post(WM_KEYUP, vk, kKeyUpLParam);
        return;
    }
    const bool enter = key.keysym.sym == SDLK_RETURN || key.keysym.sym == SDLK_KP_ENTER;
    if (key.keysym.sym == SDLK_F11 || (enter && (key.keysym.mod & KMOD_ALT))) {
        // A window shortcut: no scene sees this key, neither its down nor its up.
        if (code < SDL_NUM_SCANCODES) w.swallowedKey[code] = true;
        if (!key.repeat) ToggleAppWindowFullscreen(&w);
        return;
    }
    if (const int32_t vk = VirtualKeyFor(key.keysym.sym))
        Post(WM_KEYDOWN, vk, 1 | (key.repeat ? kKeyPreviousStateBit : 0));
    // Text fields take Backspace as a typed character, repeats included.
    if (key.keysym.sym == SDLK_BACKSPACE) Post(WM_CHAR, 8, 1);
}

void HandleSdlEvent(AppWindow& w, const SDL_Event& e) {
    if (e.type == g_wakeEventType) {
        g_sdlWakePushed.store(false);
        return;
    }
    switch (e.type) {
        case SDL_QUIT:
            Post(WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    Post(WM_ACTIVATE, WA_ACTIVE, 0);
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    // Keys released while another window has the focus never send their up.
                    KitInput::ClearKeyStates();
                    Post(WM_ACTIVATE, WA_INACTIVE, 0);
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESIZED:
                    UpdateMapping(w);
                    Present(w);
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_RESTORED:
                    Present(w);
                    break;
                default:
                    break;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            HandleKey(w, e.key);
            break;
        case SDL_TEXTINPUT:
            PostTypedText(e.text.text);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT) {
                const bool dbl = w.doubleClicks && e.button.clicks >= 2 && e.button.clicks % 2 == 0;
                Post(dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, MK_LBUTTON,
                     DeviceCoordinates(w, e.button.x, e.button.y));
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT)
                Post(WM_LBUTTONUP, 0, DeviceCoordinates(w, e.button.x, e.button.y));
            break;
        case SDL_MOUSEWHEEL: {
            // One notch is one step; a flipped wheel reports its direction the other way round.
            const int32_t notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            if (notches != 0)
                Post(WM_MOUSEWHEEL,
                     static_cast<uintptr_t>(static_cast<uint16_t>(notches * kWheelDelta)) << 16, 0);
            break;
        }
        case SDL_MOUSEMOTION:
            Post(WM_MOUSEMOVE, (e.motion.state & SDL_BUTTON_LMASK) ? MK_LBUTTON : 0,
                 DeviceCoordinates(w, e.motion.x, e.motion.y));
            break;
        default:
            Gamepad::HandleEvent(e);
            break;
    }
}

void PumpSdlEvents(AppWindow& w) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) HandleSdlEvent(w, e);
}

void ClearQueue() {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_queueHead = 0;
    g_queueCount = 0;
}

void SetIcon(AppWindow& w, const uint8_t* png, size_t size) {
    if (!png || size == 0) return;
    SDL_RWops* rw = SDL_RWFromConstMem(png, static_cast<int>(size));
    SDL_Surface* icon = rw ? IMG_Load_RW(rw, 1) : nullptr;
    if (!icon) {
        LogMessage(LogLevel::kWarning, "the window icon could not be decoded: %s", IMG_GetError());
        return;
    }
    SDL_SetWindowIcon(w.sdlWindow, icon);
    SDL_FreeSurface(icon);
}

void DestroySdl(AppWindow& w) {
    w.presenter.reset();
    if (w.sdlWindow) SDL_DestroyWindow(w.sdlWindow);
    w.sdlWindow = nullptr;
    // SDL video stays initialised until the process ends: quitting it unloads the X libraries,
    // and what they keep for the process's life would then be reported by leak checkers as
    // leaks of unknown code. A later window reuses it.
}

// A name in DISPLAY or WAYLAND_DISPLAY: somewhere a window could be shown.
bool DisplayNamed() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// The drivers whose windows appear on a screen, in the order SDL is asked to try them.
constexpr const char* kWindowDrivers = "x11,wayland";

bool ShowsWindows(const char* driver) {
    const std::string_view name = driver ? driver : "";
    return name == "x11" || name == "wayland";
}

// SDL video on a driver that shows windows. A display that is named but cannot be reached (a
// stale DISPLAY after an SSH session or an X restart) fails here, quietly: the caller says
// there is no display. A driver chosen in SDL_VIDEODRIVER that shows nothing is said.
bool StartSdlVideo() {
    if (g_sdlVideo.load()) return true;
    // A driver named in SDL_VIDEODRIVER wins over this hint; it is checked below.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, kWindowDrivers);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    if (!ShowsWindows(SDL_GetCurrentVideoDriver())) {
        // Said once, however often the window is asked for.
        static std::atomic<bool> said{false};
        if (!said.exchange(true))
            LogMessage(LogLevel::kError, "SDL's video driver '%s' shows no window; the game wants %s",
                       SDL_GetCurrentVideoDriver(), kWindowDrivers);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    g_sdlVideo.store(true);
    if (g_wakeEventType == 0) g_wakeEventType = SDL_RegisterEvents(1);
    return true;
}

bool CreateSdlWindow(AppWindow& w, const char16_t* title, const WindowOptions& options) {
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (!DisplayNamed() || !StartSdlVideo()) return false;

    int32_t scale = options.scale;
    SDL_Rect usable{0, 0, 0, 0};
    const bool knowsScreen = SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0;
    if (scale <= 0) scale = knowsScreen ? std::max(1, usable.h * 8 / 10 / kDisplayHeight) : 1;
    if (knowsScreen) {
        // A window taller than the screen hides its title bar and the game's lower buttons.
        const int32_t fitting = FitWindowScale(scale, usable.w, usable.h);
        if (fitting < scale)
            LogMessage(
                LogLevel::kWarning,
                "a window at scale %d (%d x %d) does not fit the screen's usable %d x %d; using scale %d",
                scale, kDisplayWidth * scale, kDisplayHeight * scale, usable.w, usable.h, fitting);
        scale = fitting;
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    const std::string utf8Title = Utf16ToUtf8(title ? std::u16string_view(title) : std::u16string_view());
    w.sdlWindow = SDL_CreateWindow(utf8Title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   kDisplayWidth * scale, kDisplayHeight * scale, flags);
    if (!w.sdlWindow) {
        LogMessage(LogLevel::kError, "the window could not be created: %s", SDL_GetError());
        DestroySdl(w);
        return false;
    }
    SDL_SetWindowMinimumSize(w.sdlWindow, kDisplayWidth, kDisplayHeight);
    w.presenter = CreatePresenter(w.sdlWindow, PresenterKindFromEnvironment());
    if (!w.presenter) {
        DestroySdl(w);
        return false;
    }
    SetIcon(w, options.iconPng, options.iconSize);
    UpdateMapping(w);
    Present(w);
    SDL_StartTextInput();
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// 5. Creation, destruction and the public operations
// ---------------------------------------------------------------------------------------------

bool DisplayAvailable() {
    return DisplayNamed() && StartSdlVideo();
}

WindowHandle CreateAppWindow(const char16_t* title, const WindowOptions& options, WindowProcFn proc,
                             void* createParam) {
    if (g_current.load()) return nullptr;  // one window per program
    AppWindow& w = g_window;
    w = AppWindow{};
    w.proc = proc;
    w.headless = options.headless;
    w.doubleClicks = options.doubleClicks;
    w.fixedScale = options.scale;
    ClearQueue();
    KitInput::ClearKeyStates();
    WindowPresenter::Reset();
    g_presentedFrames.store(0);
    g_repaints.store(0);
    g_presentedRows.store(0);
    if (w.headless) {
        // No SDL video at all: the device is the picture at the chosen scale, nothing around it.
        DisplayMapping m;
        m.scale = options.scale > 0 ? options.scale : 1;
        SetMapping(m);
    } else if (!CreateSdlWindow(w, title, options)) {
        return nullptr;
    }
    if (options.gamepads) Gamepad::Start();
    g_windowShown.store(w.sdlWindow != nullptr);
    g_current.store(&w);
    if (proc) proc(&w, WM_CREATE, 0, reinterpret_cast<intptr_t>(createParam));
    {
        std::lock_guard<std::mutex> lock(g_createdMutex);
        if (g_createdHandler) g_createdHandler(g_createdUser);
    }
    return &w;
}

void DestroyAppWindow(WindowHandle window) {
    if (!window || window != g_current.load()) return;
    if (window->proc) window->proc(window, WM_DESTROY, 0, 0);
    Gamepad::Stop();
    g_windowShown.store(false);
    g_current.store(nullptr);
    DestroySdl(*window);
    window->proc = nullptr;
    ClearQueue();
    SetMapping(DisplayMapping{});
}

intptr_t LastPointerCoordinates() {
    return g_lastPointer.load();
}

WindowHandle CurrentAppWindow() {
    return g_current.load();
}

bool IsHeadlessWindow() {
    AppWindow* w = g_current.load();
    return !w || w->headless;
}

bool PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    (void)window;  // there is one queue: the window's
    {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        if (g_queueCount == kQueueCapacity) return false;
        g_queue[(g_queueHead + g_queueCount) % kQueueCapacity] = WindowMessage{message, wparam, lparam};
        ++g_queueCount;
    }
    WakeWindowThread();
    return true;
}

// Through the shared converter, so a malformed sequence never reaches a text field as a lone
// surrogate.
void PostTypedText(const char* utf8) {
    for (const char16_t unit : Utf8ToUtf16(utf8 ? utf8 : "")) Post(WM_CHAR, unit, 1);
}

void PostQuitMessage(int32_t exitCode) {
    PostWindowMessage(g_current.load(), WM_QUIT, static_cast<uintptr_t>(exitCode), 0);
}

bool PeekWindowMessage(WindowMessage* out) {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    if (g_queueCount == 0) return false;
    *out = g_queue[g_queueHead];
    g_queueHead = (g_queueHead + 1) % kQueueCapacity;
    --g_queueCount;
    return true;
}

intptr_t DispatchWindowMessage(const WindowMessage& message) {
    AppWindow* w = g_current.load();
    switch (message.message) {
        case kWindowSyncMessage: {
            WindowSyncHandler handler;
            void* user;
            {
                std::lock_guard<std::mutex> lock(g_syncMutex);
                handler = g_syncHandler;
                user = g_syncUser;
            }
            if (handler) handler(message.wparam, user);
            return 0;
        }
        case kRaiseMessage:
            RaiseAppWindow(w);
            return 0;
        case WM_KEYDOWN:
            KitInput::SetKeyState(static_cast<int32_t>(message.wparam), true);
            break;
        case WM_KEYUP:
            KitInput::SetKeyState(static_cast<int32_t>(message.wparam), false);
            break;
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
            g_lastPointer.store(message.lparam);
            break;
        default:
            break;
    }
    if (!w || !w->proc) return 0;
    return w->proc(w, message.message, message.wparam, message.lparam);
}

intptr_t DefWindowProc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    (void)window, (void)message, (void)wparam, (void)lparam;
    return 0;
}

WaitResult WaitForEventOrMessages(AutoResetEvent& event, int32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    for (;;) {
        AppWindow* w = g_current.load();
        const bool windowed = w && w->sdlWindow;
        if (windowed) {
            PumpSdlEvents(*w);
            Gamepad::Tick(SDL_GetTicks());
            PresentNewFrame(*w);
        } else {
            Gamepad::PumpEvents();
        }
        uint64_t seenWakes;
        {
            std::lock_guard<std::mutex> lock(g_queueMutex);
            seenWakes = g_wakeCount;
        }
        if (event.TryWait()) return WaitResult::kEvent;
        {
            std::lock_guard<std::mutex> lock(g_queueMutex);
            if (g_queueCount > 0) return WaitResult::kMessages;
        }
        const auto now = Clock::now();
        if (now >= deadline) return WaitResult::kTimeout;
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (windowed) {
            // Woken early by SDL input or by WakeWindowThread's user event.
            SDL_WaitEventTimeout(nullptr, static_cast<int>(std::min<int64_t>(remaining.count() + 1, 50)));
        } else {
            // Controllers have no other way in without SDL video: look at them every few ms.
            auto slice = remaining + std::chrono::milliseconds(1);
            if (Gamepad::Started()) slice = std::min(slice, std::chrono::milliseconds(kGamepadPollMs));
            std::unique_lock<std::mutex> lock(g_queueMutex);
            g_wakeCondition.wait_for(lock, slice, [&] { return g_wakeCount != seenWakes; });
        }
    }
}

void WakeWindowThread() {
    {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        ++g_wakeCount;
    }
    g_wakeCondition.notify_all();
    if (g_sdlVideo.load() && g_wakeEventType != 0 && !g_sdlWakePushed.exchange(true)) {
        SDL_Event e{};
        e.type = g_wakeEventType;
        if (SDL_PushEvent(&e) <= 0) g_sdlWakePushed.store(false);
    }
}

int32_t FitWindowScale(int32_t scale, int32_t usableWidth, int32_t usableHeight) {
    // The title bar and the borders are not known before the window exists; these allow for
    // the common desktops' decorations.
    constexpr int32_t kDecorationWidth = 16, kDecorationHeight = 48;
    const int32_t byWidth = (usableWidth - kDecorationWidth) / kDisplayWidth;
    const int32_t byHeight = (usableHeight - kDecorationHeight) / kDisplayHeight;
    return std::max(1, std::min({scale, byWidth, byHeight}));
}

PresentCounts CurrentPresentCounts() {
    PresentCounts counts;
    counts.frames = g_presentedFrames.load(std::memory_order_relaxed);
    counts.repaints = g_repaints.load(std::memory_order_relaxed);
    counts.rows = g_presentedRows.load(std::memory_order_relaxed);
    return counts;
}

const char* CurrentPresenterName() {
    AppWindow* w = g_current.load();
    return w && w->presenter ? w->presenter->Name() : "";
}

DisplayMapping CurrentDisplayMapping() {
    std::lock_guard<std::mutex> lock(g_mappingMutex);
    return g_mapping;
}

void MapDeviceToLogical(const DisplayMapping& mapping, int32_t* x, int32_t* y) {
    const int32_t scale = mapping.scale > 0 ? mapping.scale : 1;
    // Floor division, so that the letterbox left of the picture maps to column 0, not past it.
    auto toLogical = [scale](int32_t device, int32_t offset, int32_t size) {
        const int32_t d = device - offset;
        const int32_t logical = d >= 0 ? d / scale : -((-d + scale - 1) / scale);
        return std::clamp(logical, 0, size - 1);
    };
    *x = toLogical(*x, mapping.offsetX, kDisplayWidth);
    *y = toLogical(*y, mapping.offsetY, kDisplayHeight);
}

void MapLogicalToDevice(const DisplayMapping& mapping, int32_t* x, int32_t* y) {
    const int32_t scale = mapping.scale > 0 ? mapping.scale : 1;
    *x = mapping.offsetX + std::clamp(*x, 0, kDisplayWidth - 1) * scale + scale / 2;
    *y = mapping.offsetY + std::clamp(*y, 0, kDisplayHeight - 1) * scale + scale / 2;
}

void MinimizeAppWindow(WindowHandle window) {
    if (window && window->sdlWindow) SDL_MinimizeWindow(window->sdlWindow);
}

void RaiseAppWindow(WindowHandle window) {
    if (!window || !window->sdlWindow) return;
    SDL_RestoreWindow(window->sdlWindow);
    SDL_RaiseWindow(window->sdlWindow);
}

bool RequestRaiseAppWindow() {
    if (!g_windowShown.load()) return false;
    AppWindow* w = g_current.load();
    return w && PostWindowMessage(w, kRaiseMessage, 0, 0);
}

void ToggleAppWindowFullscreen(WindowHandle window) {
    if (!window || !window->sdlWindow) return;
    const bool full = (SDL_GetWindowFlags(window->sdlWindow) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window->sdlWindow, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    UpdateMapping(*window);
    Present(*window);
}

void ShowMessageBox(WindowHandle window, const char* text, const char* caption) {
    if (window && window->sdlWindow &&
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, window->sdlWindow) == 0)
        return;
    LogMessage(LogLevel::kError, "%s: %s", caption, text);
}

bool ShowStandaloneMessageBox(const char* text, const char* caption) {
    // Without a display SDL would still look for a helper program to show the box; nobody
    // could see it.
    if (!DisplayNamed()) return false;
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr) == 0;
}

void SetWindowSyncHandler(WindowSyncHandler handler, void* user) {
    std::lock_guard<std::mutex> lock(g_syncMutex);
    g_syncHandler = handler;
    g_syncUser = user;
}

void SetWindowCreatedHandler(WindowCreatedHandler handler, void* user) {
    std::lock_guard<std::mutex> lock(g_createdMutex);
    g_createdHandler = handler;
    g_createdUser = user;
}
