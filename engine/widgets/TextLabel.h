// TextLabel: a line of text drawn with a bitmap font, or with the kit's built-in font in a colour.
//
// The label's size is the measured size of its text; a clip box (10000 x 10000 at first) bounds
// what is shown, and a text wider or higher than the box shows its end. Drawing with a font
// goes character by character so that the letter spacing applies after every character.
#pragma once

#include <cstdint>
#include <memory>

#include "base/WString.h"
#include "engine/sprites/Sprite.h"
#include "platform/KitTypes.h"

class KitBitmapFont;
class KitSurface;

class TextLabel : public Sprite {
public:
    // Colour of the built-in font until SetColor.
    static constexpr KitColor kDefaultColor = 0xFFFFFF;
    static constexpr int32_t kNoClip = 10000;

    TextLabel(const WString& text, int32_t x, int32_t y, int32_t layer, SpriteFlags flags,
              int32_t letterSpacing);
    ~TextLabel() override;

    // Anchor rule with the measured width and height.
    void SetPosition(int32_t x, int32_t y) override;
    // Draws the text at (left, top); a text larger than the clip box shows its end.
    void Draw(KitSurface* surface) override;
    // The point lies in GetRect (right and bottom exclusive).
    bool HitTest(int32_t x, int32_t y) override;
    // (left, top, left + min(width, clip width), top + min(height, clip height)).
    void GetRect(KitRect* rect) const override;
    // Labels have no opacity.
    void SetOpacity(int32_t value) override { (void)value; }

    // Replaces the text, measures it and re-applies the anchor point.
    virtual void SetText(const WString& text);
    // The text as given (a copy).
    virtual WString GetText() const;
    // Replaces the font (null = the built-in font), measures and re-applies the anchor point.
    virtual void SetFont(KitBitmapFont* font);
    // The font, or null for the built-in font.
    virtual KitBitmapFont* GetFont() const;
    // Colour of the built-in font; stored only (no re-measure).
    virtual void SetColor(KitColor colour);
    // The measured size (for a text field, the box).
    virtual void GetSize(int32_t* width, int32_t* height) const;
    // (width, height) := MeasureText(text, font, letter spacing).
    virtual void Measure();
    // The largest box shown.
    virtual void SetClip(int32_t width, int32_t height);

    // The text without a copy.
    const WString& Text() const { return m_text; }
    int32_t LetterSpacing() const { return m_letterSpacing; }

protected:
    // Draws `text` at (x, y) as a label of size (width, height) under the clip box: directly when
    // it fits, else through the scratch surface so that its end shows.
    void DrawClippedText(KitSurface* surface, int32_t x, int32_t y, const WString& text, int32_t width,
                         int32_t height);
    // Draws `text` unclipped at (x, y): per character with the font, or whole in the colour.
    void DrawPlainText(KitSurface* surface, int32_t x, int32_t y, const WString& text);

    WString m_text;
    KitBitmapFont* m_font = nullptr;
    KitColor m_colour = kDefaultColor;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_clipWidth = kNoClip;
    int32_t m_clipHeight = kNoClip;
    int32_t m_letterSpacing;

private:
    // Reused for texts larger than the clip box; recreated only when the needed size changes,
    // so a clipped label does not allocate per frame.
    std::unique_ptr<KitSurface> m_scratch;
};
