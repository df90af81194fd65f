// SoundKit: the sound kit the game plays through, over SDL_mixer.
//
// Provides:
//   - one process-wide device: open with the game's format request (the desktop drives the real
//     device at 44100 Hz, 16 bits, stereo, and SDL_mixer resamples), close, effect channels;
//   - KitSample: a mono "WAVE" resource (8/16-bit PCM or 4-bit MS ADPCM) checked and measured
//     here; anything else is an empty sample that plays as nothing;
//   - play on the first free effect channel (-1 when none is free), stop all;
//   - effects and music volume as levels 0..255, mapped linearly onto the mixer's whole range;
//   - headless mode (no SDL audio at all; channels are still taken for each sample's length in
//     GetTickCount ticks, so a run on the virtual clock gives the same channels every time);
//   - a log of every kit operation with its tick (--sound-log).
// Leaves out: music streams (the game's music is a looped sample on an effect channel), panning,
// per-sample volume and instance limits (the game never changes them).
#pragma once

#include <cstddef>
#include <cstdint>

struct Mix_Chunk;

class KitSample {
public:
    // Sample encodings that are accepted.
    enum class Encoding : int32_t { None = 0, Pcm8, Pcm16, MsAdpcm };

    KitSample();
    ~KitSample();
    KitSample(const KitSample&) = delete;
    KitSample& operator=(const KitSample&) = delete;

    // Loads the embedded resource (number, type, usually "WAVE"); false leaves the sample empty.
    bool LoadFromResource(int32_t resourceId, const char* type);
    // Checks and measures a RIFF WAVE file held in memory; false leaves the sample empty.
    // `resourceId` only names the sample in the sound log.
    bool LoadFromMemory(const uint8_t* bytes, size_t size, int32_t resourceId);

    bool IsEmpty() const { return m_encoding == Encoding::None; }
    int32_t ResourceId() const { return m_resourceId; }
    Encoding GetEncoding() const { return m_encoding; }
    int32_t SampleRate() const { return m_sampleRate; }
    // Sample frames in the recording.
    int32_t FrameCount() const { return m_frames; }
    // Playing time in ms, rounded up (0 for an empty sample).
    int32_t LengthMs() const { return m_lengthMs; }

    // The loop flag handed to the next play.
    void SetLoop(bool loop) { m_loop = loop; }
    bool Loop() const { return m_loop; }

    // The mixer's copy converted for the open real device (taken from the conversion thread,
    // or made now; null when headless, closed or undecodable). For the kit's own use.
    Mix_Chunk* ChunkForDevice(uint32_t deviceGeneration);
    // Makes that copy now, unless it is made for this device already; run by the kit's
    // conversion thread while it holds the sample (SoundKit.cpp, Converter). For the kit's own use.
    void ConvertForDevice(uint32_t deviceGeneration);

private:
    void Clear();

    int32_t m_resourceId = 0;
    Encoding m_encoding = Encoding::None;
    int32_t m_sampleRate = 0;
    int32_t m_frames = 0;
    int32_t m_lengthMs = 0;
    bool m_loop = false;
    // The checked file, rewritten as RIFF + "fmt " + "data" only, for SDL_mixer to decode.
    uint8_t* m_wave = nullptr;
    size_t m_waveSize = 0;
    Mix_Chunk* m_chunk = nullptr;
    uint32_t m_chunkGeneration = 0;
};

namespace SoundKit {

// The kit's full level (what it reports for both volumes until they are set).
constexpr int32_t kFullLevel = 255;

// Headless runs: never touch SDL audio; channels are accounted by ticks. Call before OpenDevice.
void SetHeadless(bool headless);
bool IsHeadless();
// Writes one line per kit operation to `path` (flushed at once); null or "" stops logging.
// False when the file cannot be opened (logging stays off; errno says why, the caller tells).
bool SetLogFile(const char* path);

// Opens the device. Never fatal: without an audio device it stays closed and plays do nothing.
bool OpenDevice(int32_t samplesPerSecond, int32_t bitsPerSample, int32_t stereo, int32_t musicChannels,
                int32_t effectChannels);
// Stops playback and releases the device; nothing happens when it is not open.
void CloseDevice();
bool IsOpen();

// Plays the sample (with its loop flag) on the first free effect channel; the channel, or -1
// when none is free, the device is closed or the sample is empty.
int32_t Play(KitSample* sample);
// Frees every effect channel at once, looped sounds included.
void StopAll();

// Volume levels 0..255 (clamped); they apply at once to every channel of the kind.
int32_t EffectsVolume();
void SetEffectsVolume(int32_t level);
int32_t MusicVolume();
void SetMusicVolume(int32_t level);

// The mixer volume (0..MIX_MAX_VOLUME) a level 0..255 plays at.
int32_t MixerVolume(int32_t level);
// The mixer's full volume (MIX_MAX_VOLUME), for callers that must not include SDL_mixer.
int32_t MixerMaxVolume();

}  // namespace SoundKit
