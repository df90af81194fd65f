// MeasureText: text sizes through the kit's measure-only text call.
#include "engine/widgets/MeasureText.h"

#include "base/WString.h"
#include "engine/scenes/FrameHost.h"
#include "platform/KitBitmapFont.h"
#include "platform/KitSurface.h"

namespace {

// Where an address may be cut: after the end of one of its parts.
bool IsWordBreak(char16_t c) {
    return c == u'.' || c == u':' || c == u'-';
}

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

std::vector<WString> BreakIntoLines(const WString& text, KitBitmapFont* font, int32_t letterSpacing,
                                    int32_t maxWidth) {
    auto fits = [&](const WString& line) { return MeasureText(line, font, letterSpacing).width <= maxWidth; };
    std::vector<WString> lines;
    WString line;
    bool lineStarted = false;
    const std::u16string_view view = text.View();
    size_t from = 0;
    while (from <= view.size()) {
        size_t space = view.find(u' ', from);
        if (space == std::u16string_view::npos) space = view.size();
        WString word(view.substr(from, space - from));
        from = space + 1;
        if (lineStarted && fits(line + u" " + word)) {
            line += WString(u" ") + word;
            continue;
        }
        if (lineStarted) lines.push_back(line);
        // A word wider than a line: cut it, preferring the end of a part of an address.
        while (!fits(word)) {
            int32_t cut = 1;  // at least one character per line, whatever its width
            while (cut < static_cast<int32_t>(word.Length()) && fits(word.Left(cut + 1))) ++cut;
            for (int32_t at = cut; at > 1 && at > cut / 2; --at)
                if (IsWordBreak(word[at - 1])) {
                    cut = at;
                    break;
                }
            if (cut >= static_cast<int32_t>(word.Length())) break;
            lines.push_back(word.Left(cut));
            word = word.Mid(cut);
        }
        line = word;
        lineStarted = true;
    }
    lines.push_back(line);
    return lines;
}

WString ShortenToWidth(const WString& text, KitBitmapFont* font, int32_t letterSpacing, int32_t maxWidth) {
    auto fits = [&](const WString& line) { return MeasureText(line, font, letterSpacing).width <= maxWidth; };
    if (fits(text)) return text;
    const WString ellipsis(u"...");
    // Widths only grow with length: the longest beginning that fits, by halving.
    int32_t low = 0, high = static_cast<int32_t>(text.Length()) - 1;
    if (!fits(ellipsis)) return WString();
    while (low < high) {
        const int32_t middle = (low + high + 1) / 2;
        if (fits(text.Left(middle) + ellipsis))
            low = middle;
        else
            high = middle - 1;
    }
    int32_t kept = low;
    while (kept > 0 && text[kept - 1] == u' ') --kept;
    return text.Left(kept) + ellipsis;
}
