// NumberLabel: a label whose text is the decimal form of its value.
#include "engine/widgets/NumberLabel.h"

NumberLabel::NumberLabel(int32_t value, int32_t x, int32_t y, int32_t layer, bool visible, bool enabled,
                         int32_t letterSpacing)
    : TextLabel(WString(), x, y, layer, visible, enabled, letterSpacing) {
    SetValue(value);
}

void NumberLabel::SetValue(int32_t value) {
    m_value = value;
    SetText(WString::FromInt(value));
}
