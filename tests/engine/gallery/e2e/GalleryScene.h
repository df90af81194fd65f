// GalleryScene: one of each widget on a single screen, for looking at and for the end-to-end
// screenshot test of the widgets.
//
// Built in Activate: labels in three fonts, a number label fed by a collector with score
// bubbles in flight, text fields (plain, password, overlong), a bitmap text, two check boxes, a
// slider on its track, translucent and outlined rectangles, a running burst and the on-screen
// keyboard. Taps go to the keyboard first; typed characters go to the focused field.
#pragma once

#include <cstdint>

#include "engine/scenes/Scene.h"
#include "platform/KitSurface.h"

class KitBitmapFont;
class NumberLabel;
class TextField;

class GalleryScene : public Scene {
public:
    explicit GalleryScene(int32_t id);
    ~GalleryScene() override;

    void Load() override;
    void Unload() override {}
    void Activate() override;
    void Deactivate() override;
    void Update() override {}
    void SpriteTapped(Sprite* sprite, int32_t x, int32_t y) override;
    void CharTyped(int32_t character) override;

    NumberLabel* Score() const { return m_score; }
    TextField* NameField() const { return m_name; }

private:
    // The font with this number, or null (the built-in font) when the program has no such font.
    static KitBitmapFont* FontOrBuiltIn(int32_t number);
    // The picture with this number, or `fallback` when the program has none.
    static KitSurface* PictureOr(int32_t number, KitSurface* fallback);

    // Drawn here: fallbacks for programs built without the game's pictures, and the burst's
    // picture.
    KitSurface m_checkFrames;
    KitSurface m_knob;
    KitSurface m_track;
    KitSurface m_ball;
    NumberLabel* m_score = nullptr;
    TextField* m_name = nullptr;
};
