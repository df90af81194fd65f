// ResourceCache: the picture, font and sound caches.
//
// Each cache is a PtrArray of {number, type, object} records, walked linearly: a run asks for a
// few dozen resources at most. The type string is kept for the record but never compared, so a
// number asked for under another type string still finds its object.
#include "engine/resources/ResourceCache.h"

#include "base/PtrArray.h"
#include "platform/KitBitmapFont.h"
#include "platform/KitSurface.h"
#include "sound/Sound.h"

namespace {

struct CacheRecord {
    int32_t number;
    const char16_t* type;
    void* object;
};

// Built on first use, so that a getter called during another file's static set-up still finds
// its cache constructed.
PtrArray<CacheRecord>& Pictures() {
    static PtrArray<CacheRecord> cache;
    return cache;
}
PtrArray<CacheRecord>& Fonts() {
    static PtrArray<CacheRecord> cache;
    return cache;
}
PtrArray<CacheRecord>& Sounds() {
    static PtrArray<CacheRecord> cache;
    return cache;
}

void* Find(const PtrArray<CacheRecord>& cache, int32_t number) {
    for (const CacheRecord& record : cache)
        if (record.number == number) return record.object;
    return nullptr;
}

}  // namespace

KitSurface* GetPicture(int32_t number, const char16_t* type) {
    if (void* found = Find(Pictures(), number)) return static_cast<KitSurface*>(found);
    // A failed decode leaves an empty surface that draws nothing; it is cached all the same so
    // that the failure is not repeated on every request.
    auto* surface = new KitSurface();
    surface->CreateSurface(number, type);
    Pictures().Append({number, type, surface});
    return surface;
}

KitBitmapFont* GetFont(int32_t number, const char16_t* type, uint32_t flags) {
    if (void* found = Find(Fonts(), number)) return static_cast<KitBitmapFont*>(found);
    auto* font = new KitBitmapFont();
    font->CreateSurface(number, type);
    KitColor key = 0;
    if (font->GetPixel(0, 4, &key) == kKitOk) font->SetColorKey(key);
    font->CreateFont(flags, nullptr);
    Fonts().Append({number, type, font});
    return font;
}

Sound* GetSound(int32_t number, const char16_t* type) {
    if (void* found = Find(Sounds(), number)) return static_cast<Sound*>(found);
    auto* sound = new Sound(number, type);
    sound->AddRef();  // the cache's own reference
    Sounds().Append({number, type, sound});
    return sound;
}

void RemovePictures(int32_t number) {
    PtrArray<CacheRecord>& cache = Pictures();
    for (int32_t i = 0; i < cache.Count();) {
        if (cache[i].number == number) {
            delete static_cast<KitSurface*>(cache[i].object);
            cache.RemoveAt(i);
        } else {
            ++i;
        }
    }
}

void ClearResourceCaches() {
    for (CacheRecord& record : Pictures()) delete static_cast<KitSurface*>(record.object);
    Pictures().Clear();
    for (CacheRecord& record : Fonts()) delete static_cast<KitBitmapFont*>(record.object);
    Fonts().Clear();
    // Releasing a sound may run its destructor, which stops all sounds; the record is cleared
    // first so that nothing can find a sound on its way out.
    PtrArray<CacheRecord>& sounds = Sounds();
    while (!sounds.IsEmpty()) {
        auto* sound = static_cast<Sound*>(sounds[0].object);
        sounds.RemoveFirst();
        sound->Release(true);
    }
}
