// ScoreBubble: the rendered decimal text of a number of points, which flies into the score
// (the collector animator adds its value to a number label when it arrives).
#pragma once

#include <cstdint>

#include "engine/widgets/BitmapText.h"

class ScoreBubble : public BitmapText {
public:
    ScoreBubble(int32_t value, KitBitmapFont* font, int32_t x, int32_t y, int32_t layer, SpriteFlags flags,
                int32_t letterSpacing);

    virtual int32_t GetValue() const;

private:
    int32_t m_value;
};
