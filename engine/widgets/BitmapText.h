// BitmapText: a text rendered once with a bitmap font into a surface of its own, then drawn
// like any picture (one blit per frame). The text cannot change; a new text needs a new sprite.
#pragma once

#include <cstdint>
#include <memory>

#include "base/WString.h"
#include "engine/sprites/PictureSprite.h"

class KitBitmapFont;
class KitSurface;

class BitmapText : public PictureSprite {
public:
    // The colour key of the rendered surface (its background).
    static constexpr KitColor kColorKey = 0x0202FF;

    // Renders the text into the sprite's own surface. `font` must not be null.
    BitmapText(const WString& text, KitBitmapFont* font, int32_t x, int32_t y, int32_t layer,
               SpriteFlags flags, int32_t letterSpacing);
    // Destroys the sprite's own surface.
    ~BitmapText() override;

    // The rendered text and its font.
    virtual WString GetText() const;
    virtual KitBitmapFont* GetFont() const;
    // (width, height) := (kit width + spacing x (characters - 1), font height); never negative.
    virtual void Measure();

private:
    WString m_text;
    KitBitmapFont* m_font;
    int32_t m_letterSpacing;
    std::unique_ptr<KitSurface> m_ownSurface;
};
