// Sprite: the anchor rule and the scene helpers shared by every kind of sprite.
#include "engine/sprites/Sprite.h"

#include "engine/scenes/Scene.h"
#include "engine/scenes/SceneStack.h"

Sprite::Sprite(int32_t x, int32_t y, int32_t layer, SpriteFlags flags)
    : left(x), top(y), layer(layer), visible(flags.visible), enabled(flags.enabled), anchorX(x), anchorY(y) {}

// Stores the anchors and re-places the sprite around the anchor point it already has.
void Sprite::SetAnchor(int32_t horizontal, int32_t vertical) {
    horizontalAnchor = horizontal;
    verticalAnchor = vertical;
    SetPosition(anchorX, anchorY);
}

// Removes this sprite from the current scene (which may destroy it).
void Sprite::RemoveFromScene() {
    if (Scene* scene = SceneStack::CurrentScene()) scene->RemoveSprite(this);
}

// Anchor 1 centres on the point, anchor 2 puts the right (bottom) edge on it.
void Sprite::PlaceAnchored(int32_t x, int32_t y, int32_t width, int32_t height) {
    anchorX = x;
    anchorY = y;
    left = x;
    if (horizontalAnchor == 1)
        left -= width / 2;
    else if (horizontalAnchor == 2)
        left -= width;
    top = y;
    if (verticalAnchor == 1)
        top -= height / 2;
    else if (verticalAnchor == 2)
        top -= height;
}
