// NumberLabel: a text label that shows a signed number in decimal (scores, counters).
#pragma once

#include <cstdint>

#include "engine/widgets/TextLabel.h"

class NumberLabel : public TextLabel {
public:
    NumberLabel(int32_t value, int32_t x, int32_t y, int32_t layer, SpriteFlags flags, int32_t letterSpacing);

    // value := value; the text becomes its decimal form (measured and re-anchored).
    void SetValue(int32_t value);
    int32_t GetValue() const { return m_value; }

private:
    int32_t m_value = 0;
};
