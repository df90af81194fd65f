// FadeAnimator: changes a sprite's opacity from one value to another over a cycle.
//
// A repeat count k runs k cycles and ends on the `to` opacity; 0 repeats for ever, starting again
// from `from` each cycle (a saw-tooth blink). Runs on in real time while its scene is paused.
#pragma once

#include <cstdint>

#include "base/RefPtr.h"
#include "engine/animators/Animator.h"

class Sprite;

// What becomes of the faded sprite when the animator goes.
enum class FadeEnd {
    kKeepSprite,    // it stays on its scene
    kRemoveSprite,  // it is removed from the current scene
};

class FadeAnimator : public Animator {
public:
    // Holds a reference to the sprite; FadeEnd::kRemoveSprite removes it from the current scene
    // on destruction.
    FadeAnimator(Sprite* sprite, int32_t fromOpacity, int32_t toOpacity, int32_t cycleDuration,
                 int32_t repeatCount, FadeEnd end);
    ~FadeAnimator() override;

    // Starts, showing the `from` opacity at once.
    void Start(int32_t tick) override;
    // Sets the `to` opacity.
    void Finish() override;
    void Step(int32_t now) override;

private:
    RefPtr<Sprite> m_sprite;
    int32_t m_from;
    int32_t m_to;
    int32_t m_cycleDuration;
    bool m_repeatLimited;
    int32_t m_remaining;
    bool m_removeAtEnd;
};
