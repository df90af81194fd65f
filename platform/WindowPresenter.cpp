// WindowPresenter: the hand-over of finished frames from the frame loop to the window thread.
#include "platform/WindowPresenter.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/KitSurface.h"
#include "platform/KitTypes.h"
#include "platform/Window.h"

namespace {

static_assert(WindowPresenter::kFrameWidth == kDisplayWidth &&
              WindowPresenter::kFrameHeight == kDisplayHeight);

constexpr size_t kRowBytes = WindowPresenter::kFrameWidth * sizeof(uint16_t);

std::mutex g_mutex;
uint16_t g_frame[WindowPresenter::kFramePixels];  // the last submitted frame
WindowPresenter::ChangedRows g_pending;           // rows changed since the last take
bool g_hasFrame = false;
std::atomic<uint32_t> g_submitted{0};
std::atomic<uint32_t> g_changed{0};

}  // namespace

namespace WindowPresenter {

void MarkAllRows(ChangedRows* rows) {
    std::memset(rows->changed, 1, sizeof rows->changed);
    rows->count = kFrameHeight;
}

void SubmitFrame(const uint16_t* pixels, int32_t pitch) {
    if (!pixels || pitch < kFrameWidth) return;
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Row by row, so that the window side learns which rows to upload; a whole unchanged
        // frame is about 5 microseconds of comparing.
        for (int32_t y = 0; y < kFrameHeight; ++y) {
            const uint16_t* source = pixels + static_cast<size_t>(y) * pitch;
            uint16_t* target = g_frame + y * kFrameWidth;
            if (g_hasFrame && std::memcmp(target, source, kRowBytes) == 0) continue;
            std::memcpy(target, source, kRowBytes);
            if (!g_pending.changed[y]) {
                g_pending.changed[y] = 1;
                ++g_pending.count;
            }
            changed = true;
        }
        if (!g_hasFrame) {
            // The first frame is shown whole, even where it matches the black of a new window.
            MarkAllRows(&g_pending);
            g_hasFrame = true;
            changed = true;
        }
    }
    g_submitted.fetch_add(1, std::memory_order_relaxed);
    if (!changed) return;
    g_changed.fetch_add(1, std::memory_order_relaxed);
    WakeWindowThread();
}

bool TakeNewFrame(uint16_t* out, ChangedRows* rows) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_pending.count == 0) return false;
    std::memcpy(out, g_frame, sizeof g_frame);
    *rows = g_pending;
    g_pending = ChangedRows{};
    return true;
}

bool CopyLastFrame(uint16_t* out) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_hasFrame) return false;
    std::memcpy(out, g_frame, sizeof g_frame);
    return true;
}

bool SaveLastFramePng(const char* path) {
    if (!path || !*path) return false;
    KitSurface shot;
    if (shot.CreateSurface(kKitSurfaceOffscreen, kDisplayWidth, kDisplayHeight) < 0 || !shot.Pixels())
        return false;
    if (!CopyLastFrame(shot.Pixels())) return false;
    return shot.SavePng(path);
}

uint32_t SubmittedCount() {
    return g_submitted.load(std::memory_order_relaxed);
}

uint32_t ChangedCount() {
    return g_changed.load(std::memory_order_relaxed);
}

void Reset() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::memset(g_frame, 0, sizeof g_frame);
    g_pending = ChangedRows{};
    g_hasFrame = false;
    g_submitted.store(0, std::memory_order_relaxed);
    g_changed.store(0, std::memory_order_relaxed);
}

}  // namespace WindowPresenter
