// Resource caches: each picture, font and sound resource is decoded once per run.
//
// Lookups walk the kind's cache by number; the type string is stored but not compared. A
// resource that is missing or cannot be decoded still yields a cached object that draws (or
// plays) nothing. The caches own every object they hand out; callers never free them.
#pragma once

#include <cstdint>

class KitBitmapFont;
class KitSurface;
class Sound;

// The picture with this number (decoded on the first request).
KitSurface* GetPicture(int32_t number, const char16_t* type);
// The bitmap font on the strip with this number; its colour key is its pixel (0, 4).
KitBitmapFont* GetFont(int32_t number, const char16_t* type, uint32_t flags);
// The sound with this number; the cache holds one reference.
Sound* GetSound(int32_t number, const char16_t* type);
// Destroys every cached picture with this number (a later request decodes it again).
void RemovePictures(int32_t number);
// Destroys every picture and font and releases every sound.
void ClearResourceCaches();
