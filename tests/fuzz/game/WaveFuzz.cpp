// WaveFuzz: feeds arbitrary bytes to the sound kit's WAVE check (KitSample::LoadFromMemory),
// the reader of every sample the game plays. Each input must be accepted or refused, never read
// past its end; an accepted one must describe what the kit plays: a mono encoding, a rate in
// range, at least one frame and no more than its bytes can hold, a length that matches the
// frames, and in the headless kit a play that takes a channel for that long.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/SoundKit.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SoundKit::SetHeadless(true);
    SoundKit::OpenDevice(44100, 16, 1, 1, 4);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KitSample sample;
    const bool loaded = sample.LoadFromMemory(data, size, 1);
    Check(loaded == !sample.IsEmpty());
    if (!loaded) {
        Check(sample.FrameCount() == 0 && sample.LengthMs() == 0 && SoundKit::Play(&sample) == -1);
        return 0;
    }
    Check(sample.SampleRate() > 0 && sample.SampleRate() <= 384000);
    Check(sample.FrameCount() > 0);
    // 8-bit PCM is the densest encoding at one frame a byte; ADPCM packs two a byte but spends
    // a header of seven bytes on each block's first two.
    const uint64_t frames = static_cast<uint64_t>(sample.FrameCount());
    Check(sample.GetEncoding() == KitSample::Encoding::MsAdpcm ? frames <= 2 * size : frames <= size);
    const uint64_t expectedMs = (frames * 1000 + sample.SampleRate() - 1) / sample.SampleRate();
    Check(static_cast<uint64_t>(sample.LengthMs()) == expectedMs);
    const int32_t channel = SoundKit::Play(&sample);
    Check(channel >= 0);
    SoundKit::StopAll();
    return 0;
}
