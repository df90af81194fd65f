// MoveAnimator: linear movement in integer steps (truncating division).
#include "engine/animators/MoveAnimator.h"

#include <cassert>

#include "engine/sprites/Sprite.h"
#include "platform/Clock.h"

MoveAnimator::MoveAnimator(Sprite* sprite, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t duration)
    : m_sprite(sprite), m_x0(x0), m_y0(y0), m_x1(x1), m_y1(y1), m_duration(duration) {
    assert(sprite && "MoveAnimator: null sprite");
}

// The handle lets go of the sprite.
MoveAnimator::~MoveAnimator() = default;

void MoveAnimator::Finish() {
    finished = true;
    m_sprite->SetPosition(m_x1, m_y1);
}

void MoveAnimator::Step(int32_t now) {
    const int32_t e = ElapsedTicks(now, startTick);
    if (e > m_duration) {
        Finish();
        return;
    }
    // A zero duration has no way between the points: it shows the start until it finishes.
    int32_t x = m_x0, y = m_y0;
    if (m_duration > 0) {
        x += static_cast<int32_t>(static_cast<int64_t>(m_x1 - m_x0) * e / m_duration);
        y += static_cast<int32_t>(static_cast<int64_t>(m_y1 - m_y0) * e / m_duration);
    }
    m_sprite->SetPosition(x, y);
}
