// SoundService: the process-wide sound device over the sound kit.
//
// The device is opened once at program start with the handheld's format request, and closed at
// the end; an exit handler closes it once more should the end of the entry point be skipped.
#include "sound/SoundService.h"

#include <cstdlib>

#include "platform/SoundKit.h"

namespace {

constexpr int32_t kSamplesPerSecond = 11025;
constexpr int32_t kBitsPerSample = 8;
constexpr int32_t kStereo = 1;
constexpr int32_t kMusicChannels = 1;
constexpr int32_t kEffectChannels = 8;

// The kit's volumes as found right after opening, written back before closing.
int32_t g_keptEffectsVolume = SoundKit::kFullLevel;
int32_t g_keptMusicVolume = SoundKit::kFullLevel;
int32_t g_level = SoundKit::kFullLevel;
bool g_exitHandlerSet = false;

void CloseAtExit() {
    SoundService::CloseDevice();
}

}  // namespace

namespace SoundService {

void OpenDevice() {
    if (!g_exitHandlerSet) {
        g_exitHandlerSet = true;
        std::atexit(CloseAtExit);
    }
    SoundKit::OpenDevice(kSamplesPerSecond, kBitsPerSample, kStereo, kMusicChannels, kEffectChannels);
    g_keptEffectsVolume = SoundKit::EffectsVolume();
    g_keptMusicVolume = SoundKit::MusicVolume();
}

void CloseDevice() {
    // A device that is not open (closed already, or never opened) is left alone.
    if (!SoundKit::IsOpen()) return;
    SoundKit::SetEffectsVolume(g_keptEffectsVolume);
    SoundKit::SetMusicVolume(g_keptMusicVolume);
    SoundKit::CloseDevice();
}

void SetVolume(int32_t level) {
    g_level = level;
    SoundKit::SetEffectsVolume(level);
    SoundKit::SetMusicVolume(level);
}

int32_t Volume() {
    return g_level;
}

void StopAll() {
    SoundKit::StopAll();
}

}  // namespace SoundService
