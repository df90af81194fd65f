// MeasureText: text sizes through the kit's measure-only text call.
#include "engine/widgets/MeasureText.h"

#include "base/WString.h"
#include "engine/scenes/FrameHost.h"
#include "platform/KitBitmapFont.h"
#include "platform/KitSurface.h"

namespace {

// Measuring reads no pixels, so any surface will do when no frame host is set (tests of
// widgets outside a scene).
KitSurface* MeasuringSurface() {
    if (KitSurface* backBuffer = AppBackBuffer()) return backBuffer;
    static KitSurface fallback;
    return &fallback;
}

}  // namespace

int32_t MeasureKitWidth(const WString& text, KitBitmapFont* font) {
    int32_t width = 0;
    KitSurface* surface = MeasuringSurface();
    if (font)
        surface->DrawTextW(0, 0, text.c_str(), font, kKitTextMeasure, nullptr, &width);
    else
        surface->DrawTextW(0, 0, text.c_str(), KitColor{0xFFFFFF}, kKitTextMeasure, nullptr, &width);
    return width;
}

TextSize MeasureText(const WString& text, KitBitmapFont* font, int32_t letterSpacing) {
    TextSize size;
    size.width = MeasureKitWidth(text, font) + letterSpacing * static_cast<int32_t>(text.Length());
    size.height = font ? font->GetHeight() : kBuiltInFontHeight;
    return size;
}
