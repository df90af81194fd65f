// RemoveAfterAnimator: a delayed RemoveSprite.
#include "engine/animators/RemoveAfterAnimator.h"

#include <cassert>

#include "engine/scenes/Scene.h"
#include "engine/scenes/SceneStack.h"
#include "engine/sprites/Sprite.h"
#include "platform/Clock.h"

RemoveAfterAnimator::RemoveAfterAnimator(Sprite* sprite, int32_t delay) : m_sprite(sprite), m_delay(delay) {
    assert(sprite && "RemoveAfterAnimator: null sprite");
    m_sprite->AddRef();
}

RemoveAfterAnimator::~RemoveAfterAnimator() {
    if (Scene* scene = SceneStack::CurrentScene()) scene->RemoveSprite(m_sprite);
    m_sprite->Release(true);
}

void RemoveAfterAnimator::Finish() {
    finished = true;
}

void RemoveAfterAnimator::Step(int32_t now) {
    if (ElapsedTicks(now, startTick) >= m_delay) Finish();
}
