// FadeAnimator: opacity interpolated in single precision, clamped to 0..255.
#include "engine/animators/FadeAnimator.h"

#include <cassert>

#include "engine/scenes/Scene.h"
#include "engine/scenes/SceneStack.h"
#include "engine/sprites/Sprite.h"
#include "platform/Clock.h"

// Fades a sprite linearly, cycle by cycle. Start shows the first opacity, Step derives the current
// one from the time since startTick, and each completed cycle restarts the clock and, for a
// limited fade, lowers m_remaining. Finish runs when that count reaches 0; an unlimited fade
// leaves it at -1 and so never gets there.
FadeAnimator::FadeAnimator(Sprite* sprite, int32_t fromOpacity, int32_t toOpacity, int32_t cycleDuration,
                           int32_t repeatCount, FadeEnd end)
    : m_sprite(sprite),
      m_from(fromOpacity),
      m_to(toOpacity),
      m_cycleDuration(cycleDuration),
      m_repeatLimited(repeatCount != 0),
      m_remaining(repeatCount != 0 ? repeatCount : -1),
      m_removeAtEnd(end == FadeEnd::kRemoveSprite) {
    assert(sprite && "FadeAnimator: null sprite");
}

// Removal first; the handle then lets go of the sprite.
FadeAnimator::~FadeAnimator() {
    if (m_removeAtEnd) {
        if (Scene* scene = SceneStack::CurrentScene()) scene->RemoveSprite(m_sprite.Get());
    }
}

void FadeAnimator::Start(int32_t tick) {
    Animator::Start(tick);
    m_sprite->SetOpacity(m_from);
}

void FadeAnimator::Finish() {
    m_sprite->SetOpacity(m_to);
    finished = true;
}

void FadeAnimator::Step(int32_t now) {
    const int32_t e = ElapsedTicks(now, startTick);
    // A cycle of no length is over at once.
    const float fraction =
        m_cycleDuration > 0 ? static_cast<float>(e) / static_cast<float>(m_cycleDuration) : 1.0f;
    // From 255 to 0, a quarter through the cycle: 255 - 0.25 * 255 = 191.25, cut to 191. A late
    // step has a fraction above 1 and overshoots, hence the clamp.
    const float value = static_cast<float>(m_from) - fraction * static_cast<float>(m_from - m_to);
    const int32_t opacity = value <= 0.0f ? 0 : value >= 255.0f ? 255 : static_cast<int32_t>(value);
    m_sprite->SetOpacity(opacity);

    if (e >= m_cycleDuration) {
        // The next cycle counts from this step, so time overrun is dropped and not carried over.
        startTick = now;
        if (m_repeatLimited) --m_remaining;
    }
    if (m_remaining == 0) Finish();
}
