// WindowPresenter: the hand-over of finished frames from the frame loop to the window thread.
#include "platform/WindowPresenter.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/KitSurface.h"
#include "platform/KitTypes.h"
#include "platform/Window.h"

namespace {

std::mutex g_mutex;
uint16_t g_frame[WindowPresenter::kFramePixels];
bool g_hasFrame = false;
bool g_newFrame = false;
std::atomic<uint32_t> g_submitted{0};

}  // namespace

namespace WindowPresenter {

void SubmitFrame(const uint16_t* pixels, int32_t pitch) {
    if (!pixels || pitch < kDisplayWidth) return;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (pitch == kDisplayWidth) {
            std::memcpy(g_frame, pixels, sizeof g_frame);
        } else {
            for (int32_t y = 0; y < kDisplayHeight; ++y)
                std::memcpy(g_frame + y * kDisplayWidth, pixels + y * pitch,
                            kDisplayWidth * sizeof(uint16_t));
        }
        g_hasFrame = true;
        g_newFrame = true;
    }
    g_submitted.fetch_add(1, std::memory_order_relaxed);
    WakeWindowThread();
}

bool TakeNewFrame(uint16_t* out) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_newFrame) return false;
    std::memcpy(out, g_frame, sizeof g_frame);
    g_newFrame = false;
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

void Reset() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::memset(g_frame, 0, sizeof g_frame);
    g_hasFrame = false;
    g_newFrame = false;
    g_submitted.store(0, std::memory_order_relaxed);
}

}  // namespace WindowPresenter
