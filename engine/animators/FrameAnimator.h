// FrameAnimator: steps a picture sprite through the frames of its strip.
//
// The strip holds equal frames side by side (or stacked, axis 1); one cycle shows every frame
// once. Without loop it ends on the last frame; with loop and ping-pong it runs back and forth,
// each end frame staying for two frame periods. Runs on in real time while its scene is paused.
#pragma once

#include <cstdint>

#include "engine/animators/Animator.h"

class PictureSprite;

class FrameAnimator : public Animator {
public:
    // Holds a reference to the sprite; the frame count comes from the strip and the sprite's size.
    FrameAnimator(PictureSprite* sprite, int32_t cycleDuration, bool loop, int32_t axis, bool pingPong);
    ~FrameAnimator() override;

    void Finish() override;
    // Shows the frame due at `now` (only when it changed).
    void Step(int32_t now) override;

    int32_t FrameCount() const { return m_frameCount; }

private:
    PictureSprite* m_sprite;
    int32_t m_cycleDuration;
    int32_t m_frameCount;
    int32_t m_axis;
    bool m_loop;
    bool m_pingPong;
    bool m_forward = true;
    // Starts off every real index, so the first step always draws.
    int32_t m_lastFrame = -100;
};
