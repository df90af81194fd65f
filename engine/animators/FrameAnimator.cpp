// FrameAnimator: frame index from the elapsed time, forward or (ping-pong) backward.
#include "engine/animators/FrameAnimator.h"

#include <cassert>

#include "engine/sprites/PictureSprite.h"
#include "platform/Clock.h"
#include "platform/KitSurface.h"

// Animates a sprite by moving its source rectangle along the strip. The frame count is fixed here
// from the surface and sprite sizes, so both must be set beforehand. Step turns elapsed time into
// a frame index, and m_lastFrame and m_forward carry over between steps. Finish only sets the
// flag, leaving the picture as it is.
FrameAnimator::FrameAnimator(PictureSprite* sprite, int32_t cycleDuration, FramePlayback playback)
    : m_sprite(sprite),
      m_cycleDuration(cycleDuration),
      m_axis(playback.axis),
      m_loop(playback.loop),
      m_pingPong(playback.pingPong) {
    assert(sprite && sprite->surface && "FrameAnimator: needs a sprite with a surface");
    assert(sprite->width > 0 && sprite->height > 0 && "FrameAnimator: frame size must be positive");
    assert(cycleDuration > 0 && "FrameAnimator: cycle duration must be positive");
    if (m_axis == FrameAxis::kStacked)
        m_frameCount = static_cast<int32_t>(static_cast<uint32_t>(sprite->surface->GetHeight()) /
                                            static_cast<uint32_t>(sprite->height));
    else
        m_frameCount = static_cast<int32_t>(static_cast<uint32_t>(sprite->surface->GetWidth()) /
                                            static_cast<uint32_t>(sprite->width));
    assert(m_frameCount >= 1 && "FrameAnimator: the strip holds no whole frame");
}

// The handle lets go of the sprite.
FrameAnimator::~FrameAnimator() = default;

void FrameAnimator::Finish() {
    finished = true;
}

void FrameAnimator::Step(int32_t now) {
    const int32_t n = m_frameCount;
    // 64-bit product: a long-running loop would overflow e * n in 32 bits.
    const int32_t frame =
        static_cast<int32_t>(static_cast<int64_t>(ElapsedTicks(now, startTick)) * n / m_cycleDuration % n);
    // Also keeps the direction from turning more than once within a frame period.
    if (frame == m_lastFrame) return;
    m_lastFrame = frame;

    // Backward play mirrors the index. With 3 frames, ping-pong shows 0, 1, 2, then 2, 1, 0: the
    // index wraps to 0 just after the turn, and 3 - 0 - 1 is 2 again.
    const int32_t shown = m_forward ? frame : n - frame - 1;
    if (m_axis == FrameAxis::kStacked)
        m_sprite->sourceY = shown * m_sprite->height;
    else
        m_sprite->sourceX = shown * m_sprite->width;

    if (m_loop && m_pingPong) {
        if (m_forward && shown >= n - 1) m_forward = false;
        if (!m_forward && shown <= 0) m_forward = true;
    }
    // Ends as soon as the last frame is shown, without waiting out its period.
    if (!m_loop && shown >= n - 1) Finish();
}
