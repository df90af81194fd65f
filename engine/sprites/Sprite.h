// Sprite: the base of everything a scene draws (pictures, texts, controls).
//
// A sprite has a position with an anchor, a layer (drawing order), a tag (button code), and the
// visible and enabled flags (drawn when visible; tappable when visible and enabled).
#pragma once

#include <cstdint>

#include "base/RefCounted.h"
#include "platform/KitTypes.h"

class KitSurface;

// How a sprite starts. Every field starts off, so that a call names what it wants:
// `new TextLabel(text, x, y, layer, {.visible = true}, 0)`.
struct SpriteFlags {
    bool visible = false;  // drawn, and tappable when enabled too
    bool enabled = false;  // a tap may land on it
    bool blend = false;    // picture kinds: drawn through the picture's own alpha
};

class Sprite : public RefCounted {
public:
    // Takes visible and enabled from the flags (blend is for the picture kinds).
    Sprite(int32_t x, int32_t y, int32_t layer, SpriteFlags flags);
    ~Sprite() override = default;

    // Moves the sprite so that its anchor point lies at (x, y).
    virtual void SetPosition(int32_t x, int32_t y) = 0;
    // Draws the sprite onto the surface.
    virtual void Draw(KitSurface* surface) = 0;
    // Whether a tap at (x, y) hits the sprite.
    virtual bool HitTest(int32_t x, int32_t y) = 0;
    // Left, top, right, bottom on the screen.
    virtual void GetRect(KitRect* rect) const = 0;
    // Opacity 0..255; does nothing in the base.
    virtual void SetOpacity(int32_t value) { (void)value; }

    // Stores the anchors (0 left/top, 1 centre/middle, 2 right/bottom) and moves the sprite so
    // that the stored anchor point keeps its place.
    void SetAnchor(int32_t horizontal, int32_t vertical);
    // Removes this sprite from the current scene.
    void RemoveFromScene();

    int32_t left;
    int32_t top;
    int32_t layer;
    int32_t tag = 0;
    bool visible;
    bool enabled;
    int32_t horizontalAnchor = 0;
    int32_t verticalAnchor = 0;
    int32_t anchorX;
    int32_t anchorY;

protected:
    // The anchor rule shared by every kind: anchor point := (x, y); left and top from the size.
    void PlaceAnchored(int32_t x, int32_t y, int32_t width, int32_t height);
};
