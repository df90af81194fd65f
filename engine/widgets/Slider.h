// Slider: a knob on a horizontal track, dragged with the stylus; its value runs from 0 to 1.
//
// It listens to the raw input events (add it with AddSprite and AddInputListener) and never
// answers the scene's hit test. The track picture itself is a separate sprite under it.
#pragma once

#include <cstdint>

#include "engine/scenes/InputEvent.h"
#include "engine/sprites/Sprite.h"

class KitSurface;
class Scene;
class Slider;

// Called with the current scene whenever the value is set or dragged, and on release.
using SliderHandler = void (*)(Scene* scene, Slider* slider);

class Slider : public Sprite, public InputListener {
public:
    // Knob size from the surface; track height := max(trackHeight, knob height);
    // top := y - track height / 2; value 0.5; no handler.
    Slider(int32_t x, int32_t y, int32_t layer, KitSurface* knob, int32_t trackWidth, int32_t trackHeight,
           SpriteFlags flags);

    // Records the current left and top as the anchor point; the slider does not move.
    void SetPosition(int32_t x, int32_t y) override;
    // Blits the knob at its value's place on the track.
    void Draw(KitSurface* surface) override;
    // Always false: the slider works through OnInput.
    bool HitTest(int32_t x, int32_t y) override;
    // (left, top, left + track width, top + track height).
    void GetRect(KitRect* rect) const override;
    void SetOpacity(int32_t value) override { (void)value; }

    // Down on the track starts a drag, moves while dragging follow x, up ends it.
    int32_t OnInput(int32_t type, int32_t x, int32_t y, int32_t tick) override;

    // The value-changed handler (null = none).
    void SetHandler(SliderHandler handler) { m_handler = handler; }
    // value := value, then the handler.
    void SetValue(double value);
    double GetValue() const { return m_value; }
    // Where a tap on the track sets the value nearest to `value`, and the track's middle row:
    // a key moves the knob by tapping there for the player.
    int32_t TapX(double value) const;
    int32_t TrackMiddleY() const { return top + m_trackHeight / 2; }
    // Whether a down on the track has not been followed by an up yet.
    bool IsDragging() const { return m_dragging; }

private:
    // The value under x: (x - knob width / 2 - left) / (track width - knob width), clamped to 0..1.
    double PositionValue(int32_t x) const;
    // The handler, if any, with the current scene.
    void CallHandler();

    double m_value = 0.5;
    KitSurface* m_knob;
    int32_t m_trackWidth;
    int32_t m_trackHeight;
    int32_t m_knobWidth;
    int32_t m_knobHeight;
    bool m_dragging = false;
    SliderHandler m_handler = nullptr;
};
