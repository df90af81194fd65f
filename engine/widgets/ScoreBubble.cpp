// ScoreBubble: the rendered decimal text of a value, with the value kept for the collector.
#include "engine/widgets/ScoreBubble.h"

ScoreBubble::ScoreBubble(int32_t value, KitBitmapFont* font, int32_t x, int32_t y, int32_t layer,
                         SpriteFlags flags, int32_t letterSpacing)
    : BitmapText(WString::FromInt(value), font, x, y, layer, flags, letterSpacing), m_value(value) {}

int32_t ScoreBubble::GetValue() const {
    return m_value;
}
