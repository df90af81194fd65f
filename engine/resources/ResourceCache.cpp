// ResourceCache: the picture, font and sound caches.
//
// Each cache is an array of {number, type, object} records, each record owning its object, walked
// linearly: a run asks for a few dozen resources at most. The type string is kept for the record but never
// compared, so a number asked for under another type string still finds its object.
#include "engine/resources/ResourceCache.h"

#include <memory>
#include <utility>
#include <vector>

#include "base/RefPtr.h"
#include "platform/KitBitmapFont.h"
#include "platform/KitSurface.h"
#include "sound/Sound.h"

namespace {

// One cached object and the number and type it was asked for under; `Holder` owns the object
// (a unique_ptr for surfaces and fonts, the cache's reference for sounds).
template <typename Holder>
struct CacheRecord {
    int32_t number;
    const char16_t* type;
    Holder object;
};

template <typename Holder>
using Cache = std::vector<CacheRecord<Holder>>;

// Built on first use, so that a getter called during another file's static set-up still finds
// its cache constructed, and never destroyed: objects live until RemovePictures or
// ClearResourceCaches, and one still cached when the process ends is left to the end, since its
// destructor could reach a sound device or a video system that has gone already.
template <typename Holder>
Cache<Holder>& Lasting() {
    static Cache<Holder>& cache = *new Cache<Holder>();
    return cache;
}
Cache<std::unique_ptr<KitSurface>>& Pictures() {
    return Lasting<std::unique_ptr<KitSurface>>();
}
Cache<std::unique_ptr<KitBitmapFont>>& Fonts() {
    return Lasting<std::unique_ptr<KitBitmapFont>>();
}
Cache<RefPtr<Sound>>& Sounds() {
    return Lasting<RefPtr<Sound>>();
}

// The first record with this number, or null.
template <typename Holder>
const CacheRecord<Holder>* Find(const Cache<Holder>& cache, int32_t number) {
    for (const CacheRecord<Holder>& record : cache)
        if (record.number == number) return &record;
    return nullptr;
}

}  // namespace

KitSurface* GetPicture(int32_t number, const char16_t* type) {
    if (const auto* found = Find(Pictures(), number)) return found->object.get();
    // A failed decode leaves an empty surface that draws nothing; it is cached all the same so
    // that the failure is not repeated on every request.
    auto surface = std::make_unique<KitSurface>();
    surface->CreateSurface(number, type);
    KitSurface* picture = surface.get();
    Pictures().push_back({number, type, std::move(surface)});
    return picture;
}

KitBitmapFont* GetFont(int32_t number, const char16_t* type, uint32_t flags) {
    if (const auto* found = Find(Fonts(), number)) return found->object.get();
    auto font = std::make_unique<KitBitmapFont>();
    font->CreateSurface(number, type);
    KitColor key = 0;
    if (font->GetPixel(0, 4, &key) == kKitOk) font->SetColorKey(key);
    font->CreateFont(flags, nullptr);
    KitBitmapFont* made = font.get();
    Fonts().push_back({number, type, std::move(font)});
    return made;
}

// The record's handle is the cache's own reference.
Sound* GetSound(int32_t number, const char16_t* type) {
    if (const auto* found = Find(Sounds(), number)) return found->object.Get();
    RefPtr<Sound> sound(new Sound(number, type));
    Sound* made = sound.Get();
    Sounds().push_back({number, type, std::move(sound)});
    return made;
}

void RemovePictures(int32_t number) {
    auto& cache = Pictures();
    for (auto record = cache.begin(); record != cache.end();) {
        if (record->number == number)
            record = cache.erase(record);
        else
            ++record;
    }
}

void ClearResourceCaches() {
    Pictures().clear();
    Fonts().clear();
    // Releasing a sound may run its destructor, which stops all sounds; the record is cleared
    // first so that nothing can find a sound on its way out.
    auto& sounds = Sounds();
    while (!sounds.empty()) {
        RefPtr<Sound> sound = std::move(sounds.front().object);
        sounds.erase(sounds.begin());
    }
}
