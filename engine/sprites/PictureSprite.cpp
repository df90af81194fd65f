// PictureSprite: a rectangle of a kit surface on the screen, clipped by the sprite itself.
//
// The blended form draws through an alpha mask that the picture carries directly below itself on
// the same surface (rows source y + height .. source y + 2 * height).
#include "engine/sprites/PictureSprite.h"

#include "platform/Clock.h"
#include "platform/KitSurface.h"

namespace {

// How long a busy surface is retried before the sprite is skipped for this frame.
constexpr int32_t kBusyRetryMs = 100;

}  // namespace

PictureSprite::PictureSprite(int32_t x, int32_t y, int32_t layer, KitSurface* surface, int32_t sourceX,
                             int32_t sourceY, int32_t width, int32_t height, SpriteFlags flags)
    : Sprite(x, y, layer, flags),
      surface(surface),
      sourceX(sourceX),
      sourceY(sourceY),
      width(width == -1 ? (surface ? surface->GetWidth() : 0) : width),
      height(height == -1 ? (surface ? surface->GetHeight() : 0) : height),
      blend(flags.blend) {}

void PictureSprite::SetPosition(int32_t x, int32_t y) {
    PlaceAnchored(x, y, width, height);
}

// One blit, clipped here so the kit never gets a rectangle off the left, top or right edge.
void PictureSprite::Draw(KitSurface* destination) {
    if (!destination || !surface) return;
    KitRect source{sourceX, sourceY, sourceX + width, sourceY + height};
    int32_t x = left;
    int32_t y = top;
    const int32_t destinationWidth = destination->GetWidth();
    const int32_t destinationHeight = destination->GetHeight();
    if (left < 0) {
        source.left -= left;
        x = 0;
    }
    if (left + width > destinationWidth) source.right -= left + width - destinationWidth;
    if (top < 0) {
        source.top -= top;
        y = 0;
    }
    if (top + height > destinationHeight) source.bottom -= top + height - destinationHeight;
    // Wholly off the destination: nothing to blit.
    if (source.right <= source.left || source.bottom <= source.top) return;

    KitRect alpha{source.left, source.top + height, source.right, sourceY + 2 * height};
    if (blend) source.bottom = sourceY + height;  // the kit clips the bottom in this form

    auto blit = [&]() {
        return blend ? destination->AlphaBltFast(x, y, surface, &source, surface, &alpha, 0, nullptr)
                     : destination->BltFast(x, y, surface, &source, bltFlags, &effects);
    };
    KitResult result = blit();
    if (result != kKitSurfaceBusy) return;
    const int32_t firstBusy = GetTickCount();
    while (result == kKitSurfaceBusy && ElapsedTicks(GetTickCount(), firstBusy) < kBusyRetryMs) {
        // A short sleep between tries; under the virtual clock it is also what moves the clock on.
        SleepMs(1);
        result = blit();
    }
}

// Inside when left <= x < left + width and top <= y < top + height.
bool PictureSprite::HitTest(int32_t x, int32_t y) {
    return visible && enabled && x >= left && x < left + width && y >= top && y < top + height;
}

void PictureSprite::GetRect(KitRect* rect) const {
    *rect = KitRect{left, top, left + width, top + height};
}

// Opaque needs no blending, so 255 clears the opacity flag.
void PictureSprite::SetOpacity(int32_t value) {
    effects.opacity = static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
    if (value == 255)
        bltFlags &= ~kKitBltOpacity;
    else
        bltFlags |= kKitBltOpacity;
}

void PictureSprite::SetFrame(int32_t column, int32_t row) {
    sourceX = column * width;
    sourceY = row * height;
}

void PictureSprite::GetSourceRect(KitRect* rect) const {
    *rect = KitRect{sourceX, sourceY, sourceX + width, sourceY + height};
}

void PictureSprite::SetSourceRect(int32_t sourceX, int32_t sourceY, int32_t width, int32_t height) {
    this->sourceX = sourceX;
    this->sourceY = sourceY;
    this->width = width;
    this->height = height;
}
