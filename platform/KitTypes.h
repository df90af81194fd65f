// KitTypes: result codes, flags, colours and records shared by the graphics kit classes.
#pragma once

#include <cstdint>

// Status codes: negative = failure, 0 = success.
using KitResult = int32_t;
constexpr KitResult kKitOk = 0;
constexpr KitResult kKitFail = static_cast<KitResult>(0x80004005u);            // E_FAIL
constexpr KitResult kKitBackBufferLost = static_cast<KitResult>(0xC86600F0u);  // Flip: fetch it again
constexpr KitResult kKitFrameLate = static_cast<KitResult>(0x48660100u);       // WaitForNextFrame
constexpr KitResult kKitSurfaceBusy = static_cast<KitResult>(0xC86600C0u);     // blit may be repeated
constexpr KitResult kKitNot16Bit = static_cast<KitResult>(0xC8660120u);
constexpr KitResult kKitMissingLibrary = static_cast<KitResult>(0xC8660130u);

// Colour words: 0x00BBGGRR, red in the lowest byte. Surfaces store RGB565.
using KitColor = uint32_t;

// BltFast flags.
constexpr uint32_t kKitBltColorKey = 0x1;  // skip source pixels equal to the source's colour key
constexpr uint32_t kKitBltOpacity = 0x4;   // blend at the effects record's opacity
// FillRect / DrawRect flags.
constexpr uint32_t kKitFillOpacity = 0x1;  // apply the effects record's opacity
// DrawTextW flags.
constexpr uint32_t kKitTextMeasure = 0x10;  // only measure, report the width
constexpr uint32_t kKitTextDraw = 0x100;    // draw
// CreateSurface (by size) flags.
constexpr uint32_t kKitSurfaceOffscreen = 0x1;
// OpenDisplay flags and display mode: full-screen 240 x 320, 16-bit colour.
constexpr uint32_t kKitDisplayFullScreen = 0x1000;
constexpr int32_t kKitDisplayModePortrait = 1;

constexpr int32_t kDisplayWidth = 240;
constexpr int32_t kDisplayHeight = 320;

struct KitRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct KitPoint {
    int32_t x = 0;
    int32_t y = 0;
};

// Effects record passed with blits and fills.
struct KitBltFx {
    uint8_t opacity = 255;  // 0 transparent .. 255 opaque
};

// Which keys are down, filled just before each key hook.
struct KitKeyList {
    uint8_t down[256] = {};  // indexed by virtual key code
};

// Converts between colour words and RGB565 pixels.
constexpr uint16_t KitColorTo565(KitColor c) {
    return static_cast<uint16_t>(((c & 0xF8u) << 8) | ((c >> 5) & 0x7E0u) | ((c >> 19) & 0x1Fu));
}
constexpr KitColor Kit565ToColor(uint16_t p) {
    uint32_t r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
    return ((r << 3) | (r >> 2)) | (((g << 2) | (g >> 4)) << 8) | (((b << 3) | (b >> 2)) << 16);
}
