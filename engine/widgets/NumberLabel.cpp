// NumberLabel: a label whose text is the decimal form of its value.
#include "engine/widgets/NumberLabel.h"

NumberLabel::NumberLabel(int32_t value, int32_t x, int32_t y, int32_t layer, SpriteFlags flags,
                         int32_t letterSpacing)
    : TextLabel(WString(), x, y, layer, flags, letterSpacing) {
    SetValue(value);
}

void NumberLabel::SetValue(int32_t value) {
    m_value = value;
    SetText(WString::FromInt(value));
}
