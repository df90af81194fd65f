// WidgetTestFont: a small bitmap font built in memory for the widget tests, and a scene that
// does nothing but record taps.
//
// Every glyph cell is kAdvance pixels wide and kHeight high. A glyph is one lit column (colour
// kInk) over rows 1..kHeight-1, at column (cell index mod 3) of its cell, so different
// characters give different pixels while every text's width is kAdvance x its length. The
// glyph of '|' fills its whole cell, so that a text's last column can be seen.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/scenes/Scene.h"
#include "engine/sprites/Sprite.h"
#include "platform/KitBitmapFont.h"
#include "platform/KitTypes.h"

namespace widgettest {

constexpr int32_t kAdvance = 5;
constexpr int32_t kHeight = 9;
constexpr KitColor kInk = 0xFFFFFF;
constexpr KitColor kKey = 0xFF00FF;
constexpr KitColor kMarker = 0x0000FF;

// The lit column of a character inside its cell.
inline int32_t InkColumn(char16_t character) {
    return KitBitmapFont::GlyphIndex(character) % 3;
}
// Whether column `column` (0..kAdvance-1) of the character's cell is lit.
inline bool IsInk(char16_t character, int32_t column) {
    return character == u'|' || column == InkColumn(character);
}

// Builds the strip and reads its glyphs; the font is ready to draw.
inline void BuildTestFont(KitBitmapFont* font) {
    const int32_t width = KitBitmapFont::kGlyphCount * kAdvance + 1;
    font->CreateSurface(kKitSurfaceOffscreen, width, kHeight);
    uint16_t* pixels = font->Pixels();
    const int32_t pitch = font->Pitch();
    for (int32_t i = 0; i < width * kHeight; ++i) pixels[i] = KitColorTo565(kKey);
    for (int32_t cell = 0; cell <= KitBitmapFont::kGlyphCount; ++cell) {
        pixels[cell * kAdvance] = KitColorTo565(kMarker);
        if (cell == KitBitmapFont::kGlyphCount) break;
        const bool full = cell == KitBitmapFont::GlyphIndex(u'|');
        for (int32_t row = 1; row < kHeight; ++row)
            for (int32_t column = 0; column < kAdvance; ++column)
                if (full || column == cell % 3)
                    pixels[row * pitch + cell * kAdvance + column] = KitColorTo565(kInk);
    }
    font->SetColorKey(kKey);
    font->CreateFont(0, nullptr);
}

// A scene with nothing of its own; it remembers the sprites tapped on it.
class RecordingScene : public Scene {
public:
    explicit RecordingScene(int32_t id = 1) : Scene(id) {}
    void Load() override {}
    void Unload() override {}
    void Activate() override {}
    void Deactivate() override {}
    void Update() override {}
    void SpriteTapped(Sprite* sprite, int32_t x, int32_t y) override {
        (void)x, (void)y;
        tapped.push_back(sprite);
    }

    std::vector<Sprite*> tapped;
};

}  // namespace widgettest
