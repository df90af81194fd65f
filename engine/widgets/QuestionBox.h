// QuestionBox: a small box in the game's look that puts a question to the player over a scene.
//
// A black panel with the outline of the tournament screen's status panel, the question's lines
// ('\n' between them) centred in it. It only shows the question: who asks decides what answers
// it (the game's leave question, the tournament screen's join question). The box takes its
// sprites away when it goes; it must go before its scene.
// Depends on the engine's scenes and widgets.
#pragma once

#include <cstdint>

#include "base/PtrArray.h"
#include "base/WString.h"

class KitBitmapFont;
class Scene;
class Sprite;

class QuestionBox {
public:
    // The panel's outline and fill, as the game's panels have them.
    static constexpr uint32_t kOutline = 0x50BEFA;
    static constexpr uint32_t kFill = 0x000000;

    // Shows `text` in `font`, the box centred on the screen's middle column at `centreY`, on
    // `layer` and the two above it.
    QuestionBox(Scene& scene, KitBitmapFont* font, const WString& text, int32_t centreY, int32_t layer);
    ~QuestionBox();
    QuestionBox(const QuestionBox&) = delete;
    QuestionBox& operator=(const QuestionBox&) = delete;

    // The box's place on the screen.
    int32_t Left() const { return m_left; }
    int32_t Top() const { return m_top; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }

private:
    Scene& m_scene;
    PtrArray<Sprite*> m_sprites;
    int32_t m_left = 0;
    int32_t m_top = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
};
