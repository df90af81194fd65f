// MoveAnimator: slides a sprite in a straight line from one point to another over a duration.
//
// Runs on in real time while its scene is paused, so after a long pause it jumps to its end.
#pragma once

#include <cstdint>

#include "base/RefPtr.h"
#include "engine/animators/Animator.h"

class Sprite;

class MoveAnimator : public Animator {
public:
    // Holds a reference to the sprite; (x0, y0) at the start, (x1, y1) after `duration` ms.
    MoveAnimator(Sprite* sprite, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t duration);
    ~MoveAnimator() override;

    // Puts the sprite on the end point.
    void Finish() override;
    // Interpolates up to and including e = duration; finishes at the first step beyond it.
    void Step(int32_t now) override;

private:
    RefPtr<Sprite> m_sprite;
    int32_t m_x0, m_y0, m_x1, m_y1;
    int32_t m_duration;
};
