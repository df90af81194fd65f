// KitDisplay: the graphics kit's display over the window presenter.
#include "platform/KitDisplay.h"

#include "platform/KitSurface.h"
#include "platform/Window.h"
#include "platform/WindowPresenter.h"

namespace {

// Lets a frame through only after OpenDisplay and then GetBackBuffer, which sizes the caller's
// surface and keeps a plain pointer to it; Flip passes that surface's pixels and pitch to
// WindowPresenter. The open, suspended and back-buffer states are atomics because Flip runs on
// another thread than the calls that set them. The slots here are shared by all displays, one per
// Operation value.
std::atomic<KitResult> g_injected[3] = {0, 0, 0};

// The injected failure for the operation, consumed; kKitOk when none.
KitResult TakeInjected(KitDisplay::Operation operation) {
    // The exchange reads and clears in one step, so one injected failure is never reported twice.
    return g_injected[static_cast<int>(operation)].exchange(kKitOk);
}

}  // namespace

KitDisplay::~KitDisplay() {
    CloseDisplay();
}

KitResult KitDisplay::OpenDisplay(AppWindow* window, uint32_t flags) {
    (void)flags;  // every display here is the full-screen 240 x 320 one
    if (const KitResult injected = TakeInjected(Operation::kOpen); injected != kKitOk) return injected;
    if (!window || m_open.load()) return kKitFail;
    m_window = window;
    m_suspended.store(false);
    // Done before m_open is set: Flip refuses frames until then, so none is submitted ahead of the
    // reset.
    WindowPresenter::Reset();
    m_open.store(true);
    return kKitOk;
}

KitResult KitDisplay::CloseDisplay() {
    m_open.store(false);
    // Only the pointer is dropped; after reopening, Flip reports kKitBackBufferLost until
    // GetBackBuffer is called again.
    m_backBuffer.store(nullptr);
    m_window = nullptr;
    return kKitOk;
}

KitResult KitDisplay::SetDisplayMode(int32_t mode) {
    if (const KitResult injected = TakeInjected(Operation::kSetMode); injected != kKitOk) return injected;
    if (mode != kKitDisplayModePortrait) return kKitFail;
    m_mode = mode;
    return kKitOk;
}

KitResult KitDisplay::GetDisplayMode(int32_t* mode) {
    if (!mode) return kKitFail;
    *mode = m_mode;
    return kKitOk;
}

KitResult KitDisplay::GetBackBuffer(KitSurface* surface) {
    if (const KitResult injected = TakeInjected(Operation::kGetBackBuffer); injected != kKitOk)
        return injected;
    if (!surface || !m_open.load()) return kKitFail;
    // A surface already 240 x 320 keeps its pixels; any other size is recreated, which discards
    // its contents and colour key.
    if (surface->GetWidth() != kDisplayWidth || surface->GetHeight() != kDisplayHeight) {
        const KitResult made = surface->CreateSurface(kKitSurfaceOffscreen, kDisplayWidth, kDisplayHeight);
        if (made < 0) return made;
    }
    m_backBuffer.store(surface);
    return kKitOk;
}

KitResult KitDisplay::Flip() {
    if (!m_open.load() || m_suspended.load()) return kKitFail;
    KitSurface* backBuffer = m_backBuffer.load();
    if (!backBuffer || !backBuffer->Pixels()) return kKitBackBufferLost;
    WindowPresenter::SubmitFrame(backBuffer->Pixels(), backBuffer->Pitch());
    return kKitOk;
}

KitResult KitDisplay::SuspendDisplay() {
    if (!m_open.load()) return kKitFail;
    m_suspended.store(true);
    return kKitOk;
}

KitResult KitDisplay::ResumeDisplay() {
    if (!m_open.load()) return kKitFail;
    m_suspended.store(false);
    return kKitOk;
}

KitResult KitDisplay::DeviceToLogical(KitPoint* point) {
    if (!point) return kKitFail;
    MapDeviceToLogical(CurrentDisplayMapping(), &point->x, &point->y);
    return kKitOk;
}

void KitDisplay::InjectFailure(Operation operation, KitResult result) {
    // A second injection before the first is consumed replaces it, and kKitOk cancels it.
    g_injected[static_cast<int>(operation)].store(result);
}
