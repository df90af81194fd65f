// PictureSprite: shows a rectangle of a kit surface, the way every picture, strip frame and
// animation frame reaches the screen. Clips itself to the destination; the surface is not owned.
#pragma once

#include <cstdint>

#include "engine/sprites/Sprite.h"
#include "platform/KitTypes.h"

class KitSurface;

class PictureSprite : public Sprite {
public:
    // width or height -1 = the surface's width or height.
    PictureSprite(int32_t x, int32_t y, int32_t layer, KitSurface* surface, int32_t sourceX, int32_t sourceY,
                  int32_t width, int32_t height, SpriteFlags flags);
    ~PictureSprite() override = default;

    // The anchor rule with the picture's size.
    void SetPosition(int32_t x, int32_t y) override;
    // One blit of the source rectangle, clipped to the destination; a busy surface is retried
    // for up to 100 ms.
    void Draw(KitSurface* destination) override;
    // Inside the rectangle, right and bottom edges excluded, when visible and enabled.
    bool HitTest(int32_t x, int32_t y) override;
    void GetRect(KitRect* rect) const override;
    // Stores the opacity; the opacity blit flag is set unless it is 255.
    void SetOpacity(int32_t value) override;
    // Selects frame (column, row) of a strip: source := (column * width, row * height).
    virtual void SetFrame(int32_t column, int32_t row);
    // The shown rectangle on the surface.
    virtual void GetSourceRect(KitRect* rect) const;

    // Sets the shown rectangle (and so the sprite's size) directly.
    void SetSourceRect(int32_t sourceX, int32_t sourceY, int32_t width, int32_t height);

    KitSurface* surface;
    int32_t sourceX;
    int32_t sourceY;
    int32_t width;
    int32_t height;
    bool blend;
    uint32_t bltFlags = 0;
    KitBltFx effects;
};
