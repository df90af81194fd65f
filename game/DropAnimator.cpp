// DropAnimator: the falling ball.
#include "game/DropAnimator.h"

#include <cassert>

#include "engine/sprites/Sprite.h"
#include "game/Board.h"
#include "game/GameScene.h"
#include "platform/Clock.h"

DropAnimator::DropAnimator(GameScene* scene, Sprite* sprite, int32_t targetY, int32_t duration)
    : m_scene(scene),
      m_sprite(sprite),
      m_duration(duration),
      m_x(sprite->left),
      m_startY(sprite->top),
      m_targetY(targetY),
      m_column((sprite->left - BoardGeometry::kLeft) / BoardGeometry::kCellSize),
      m_currentY(sprite->top) {
    assert(duration > 0 && "DropAnimator: the duration must be positive");
}

DropAnimator::~DropAnimator() = default;

void DropAnimator::Finish() {
    m_done = true;
}

void DropAnimator::Step(int32_t now) {
    if (paused || m_done) return;
    // 64-bit product: a drop stepped long after its start would overflow it in 32 bits.
    int32_t y = m_startY + static_cast<int32_t>(static_cast<int64_t>(m_targetY - m_startY) *
                                                ElapsedTicks(now, startTick) / m_duration);
    m_currentY = y;
    if (y < m_targetY) {
        SetPosition(m_x, y);
        return;
    }
    m_currentY = m_targetY;
    SetPosition(m_x, m_targetY);
    // Landing runs the whole burst cycle and throws the next ball, with frames of its own in
    // which the scene may retire this drop: hold it until the call is over.
    RefPtr<DropAnimator> hold(this);
    Landed();
    if (m_done) Retire();
}

void DropAnimator::SetPosition(int32_t x, int32_t y) {
    m_sprite->left = x;
    m_sprite->anchorX = x;
    m_sprite->top = y;
    m_sprite->anchorY = y;
}

void DropAnimator::Landed() {
    m_scene->BallLanded();
}

int32_t DropAnimator::CurrentY() const {
    return m_sprite->top;
}

void DropAnimator::Redirect(int32_t x, int32_t targetY) {
    int32_t y = CurrentY();
    SetPosition(x, y);
    m_x = x;
    m_startY = y;
    m_column = (x - BoardGeometry::kLeft) / BoardGeometry::kCellSize;
    m_targetY = targetY;
    m_duration = kSlideDuration;
}
