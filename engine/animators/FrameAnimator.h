// FrameAnimator: steps a picture sprite through the frames of its strip.
//
// The strip holds equal frames side by side (or stacked, axis 1); one cycle shows every frame
// once. Without loop it ends on the last frame; with loop and ping-pong it runs back and forth,
// each end frame staying for two frame periods. Runs on in real time while its scene is paused.
#pragma once

#include <cstdint>

#include "base/RefPtr.h"
#include "engine/animators/Animator.h"

class PictureSprite;

// How the frames lie on the strip.
enum class FrameAxis : int32_t {
    kSideBySide = 0,  // frame i at x = i * width
    kStacked = 1,     // frame i at y = i * height
};

// How a FrameAnimator plays. Every field starts off, so a call names what it wants:
// `FrameAnimator(sprite, 600, {.loop = true, .pingPong = true})`.
struct FramePlayback {
    bool loop = false;                        // runs for ever; otherwise ends on the last frame
    FrameAxis axis = FrameAxis::kSideBySide;  // where the frames lie on the strip
    bool pingPong = false;                    // with loop: back and forth instead of round
};

class FrameAnimator : public Animator {
public:
    // Holds a reference to the sprite; the frame count comes from the strip and the sprite's size.
    FrameAnimator(PictureSprite* sprite, int32_t cycleDuration, FramePlayback playback);
    ~FrameAnimator() override;

    void Finish() override;
    // Shows the frame due at `now` (only when it changed).
    void Step(int32_t now) override;

    int32_t FrameCount() const { return m_frameCount; }

private:
    RefPtr<PictureSprite> m_sprite;
    int32_t m_cycleDuration;
    int32_t m_frameCount;
    FrameAxis m_axis;
    bool m_loop;
    bool m_pingPong;
    bool m_forward = true;
    // Starts off every real index, so the first step always draws.
    int32_t m_lastFrame = -100;
};
