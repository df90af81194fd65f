// SoundKit: the sound kit over SDL_mixer, with a headless channel table and an operation log.
//
// Sections: WAVE checking | device state and log | KitSample | device | play and stop | volume
//
// The kit checks every WAVE file itself, so that a sample's length is known without a device and
// only what the kit accepts ever reaches the mixer; SDL_mixer then decodes the checked copy
// (Mix_LoadWAV_RW, MS ADPCM included) and converts it to the device's format, on a conversion
// thread of the kit's own so that loading the music does not hold up the first frame.
#include "platform/SoundKit.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "base/Log.h"
#include "platform/Clock.h"
#include "platform/EmbeddedResources.h"

// ---- WAVE checking -------------------------------------------------------------------------

namespace {

uint16_t ReadU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void WriteU32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatMsAdpcm = 2;
constexpr size_t kAdpcmBlockHeader = 7;  // predictor, delta, two samples (mono)

// Sample frames a mono MS ADPCM block of `bytes` bytes holds: the two samples of its header and
// two per byte after it (0 when the header does not fit).
uint32_t AdpcmBlockFrames(uint32_t bytes) {
    return bytes < kAdpcmBlockHeader ? 0 : 2 + (bytes - static_cast<uint32_t>(kAdpcmBlockHeader)) * 2;
}

// What the checks found in a file the kit accepts.
struct WaveLayout {
    KitSample::Encoding encoding = KitSample::Encoding::None;
    uint32_t sampleRate = 0;
    uint32_t frames = 0;
    const uint8_t* fmt = nullptr;  // the "fmt " chunk's body
    uint32_t fmtSize = 0;
    const uint8_t* data = nullptr;  // the part of the "data" chunk that holds whole frames
    uint32_t dataSize = 0;
};

// Accepts a RIFF WAVE whose first chunk is "fmt " describing mono 8-bit PCM, 16-bit PCM or 4-bit
// MS ADPCM, followed (after any other chunks, each padded to an even size) by a "data" chunk that
// lies wholly inside the file and holds at least one frame. A chunk whose declared size runs past
// the end of the file ends the check with a rejection: that is a truncated file.
bool CheckWave(const uint8_t* bytes, size_t size, WaveLayout* out) {
    if (!bytes || size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return false;

    // The first chunk must be "fmt ".
    size_t pos = 12;
    if (size - pos < 8 || std::memcmp(bytes + pos, "fmt ", 4) != 0) return false;
    const uint32_t fmtSize = ReadU32(bytes + pos + 4);
    const uint8_t* fmt = bytes + pos + 8;
    if (fmtSize < 16 || fmtSize > size - pos - 8) return false;
    const uint16_t format = ReadU16(fmt);
    const uint16_t channels = ReadU16(fmt + 2);
    const uint32_t rate = ReadU32(fmt + 4);
    const uint16_t blockAlign = ReadU16(fmt + 12);
    const uint16_t bits = ReadU16(fmt + 14);
    if (channels != 1 || rate == 0 || rate > 384000) return false;

    KitSample::Encoding encoding = KitSample::Encoding::None;
    uint16_t samplesPerBlock = 0;
    if (format == kFormatPcm && bits == 8 && blockAlign == 1) {
        encoding = KitSample::Encoding::Pcm8;
    } else if (format == kFormatPcm && bits == 16 && blockAlign == 2) {
        encoding = KitSample::Encoding::Pcm16;
    } else if (format == kFormatMsAdpcm && bits == 4) {
        // The extension holds the samples per block and the predictor coefficients (at least
        // the seven standard pairs). A block may hold more samples than it declares (the rest
        // is padding), never fewer; encoders write the full count, 500 for 256-byte blocks.
        if (fmtSize < 22) return false;
        const uint16_t extraSize = ReadU16(fmt + 16);
        samplesPerBlock = ReadU16(fmt + 18);
        const uint16_t coefficients = ReadU16(fmt + 20);
        if (extraSize < 4 || 18u + extraSize > fmtSize) return false;
        if (coefficients < 7 || 4u + 4u * coefficients > extraSize) return false;
        if (blockAlign < kAdpcmBlockHeader || samplesPerBlock < 2 ||
            samplesPerBlock > AdpcmBlockFrames(blockAlign))
            return false;
        encoding = KitSample::Encoding::MsAdpcm;
    } else {
        return false;
    }

    // Walk the chunks that follow for "data".
    pos += 8 + fmtSize + (fmtSize & 1u);
    while (pos <= size && size - pos >= 8) {
        const uint32_t chunkSize = ReadU32(bytes + pos + 4);
        const size_t body = pos + 8;
        if (chunkSize > size - body) return false;  // truncated
        if (std::memcmp(bytes + pos, "data", 4) == 0) {
            uint32_t frames = 0;
            uint32_t used = chunkSize;
            if (encoding == KitSample::Encoding::Pcm8) {
                frames = chunkSize;
            } else if (encoding == KitSample::Encoding::Pcm16) {
                frames = chunkSize / 2;
                used = frames * 2;  // a stray odd byte is no sample
            } else {
                // Whole blocks, then a last partial block with its header and whole bytes.
                const uint32_t blocks = chunkSize / blockAlign;
                const uint32_t rest = chunkSize % blockAlign;
                frames =
                    blocks * samplesPerBlock + std::min<uint32_t>(AdpcmBlockFrames(rest), samplesPerBlock);
            }
            if (frames == 0) return false;
            out->encoding = encoding;
            out->sampleRate = rate;
            out->frames = frames;
            out->fmt = fmt;
            out->fmtSize = fmtSize;
            out->data = bytes + body;
            out->dataSize = used;
            return true;
        }
        pos = body + chunkSize + (chunkSize & 1u);
    }
    return false;  // no "data" chunk
}

}  // namespace

// ---- device state and log ------------------------------------------------------------------

namespace {

constexpr int32_t kMaxChannels = 32;
// What the real device runs at; SDL_mixer converts every sample to it.
constexpr int kDeviceRate = 44100;
constexpr int kDeviceChunkFrames = 1024;

// One effect channel of the headless table.
struct HeadlessChannel {
    bool busy;
    bool loop;
    int32_t start;
    int32_t lengthMs;
};

// Every member is trivially destructible, so the exit handler that closes the device may run
// after any other static has gone.
struct KitState {
    std::mutex mutex;
    bool headless = false;
    bool open = false;
    int32_t effectChannels = 0;
    HeadlessChannel channels[kMaxChannels] = {};
    int32_t effectsLevel = SoundKit::kFullLevel;
    int32_t musicLevel = SoundKit::kFullLevel;
    uint32_t generation = 0;  // bumped on every real open; 0 means never opened
    FILE* log = nullptr;
};

KitState g_kit;
static_assert(std::is_trivially_destructible_v<KitState>, "the kit state must outlive every exit handler");

// Writes one log line "<tick> <text>"; the caller holds the mutex.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogLine(const char* format, ...) {
    if (!g_kit.log) return;
    std::fprintf(g_kit.log, "%d ", GetTickCount());
    va_list args;
    va_start(args, format);
    std::vfprintf(g_kit.log, format, args);
    va_end(args);
    std::fputc('\n', g_kit.log);
    std::fflush(g_kit.log);
}

int32_t ClampLevel(int32_t level) {
    return std::clamp(level, 0, SoundKit::kFullLevel);
}

// Converting a sample for the device takes SDL_mixer tens of milliseconds for the music, so a
// sample loaded while a real device is open is converted on this thread, not on the loader's.
//
// Handshake: `mutex` guards the queue and `running`; while a sample is queued or running, only
// this thread may touch its chunk. Its owner calls Await before it reads or changes the chunk
// or the wave (playing, reloading, destroying it): Await takes a queued sample out of the queue
// (the owner then converts it itself when it needs it) or waits until the running one is done,
// and the mutex hands the chunk over. Drain empties the queue and waits for the running one,
// before the device closes. The thread only ever takes `mutex`, never the kit's; the kit's
// callers may hold the kit's mutex while they take this one.
struct Converter {
    std::mutex mutex;
    std::condition_variable wake;                       // a sample was queued
    std::condition_variable done;                       // the running sample is done
    std::deque<std::pair<KitSample*, uint32_t>> queue;  // sample, device generation
    KitSample* running = nullptr;

    void Queue(KitSample* sample, uint32_t generation) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            queue.emplace_back(sample, generation);
        }
        wake.notify_one();
    }
    void Await(KitSample* sample) {
        std::unique_lock<std::mutex> lock(mutex);
        std::erase_if(queue, [sample](const auto& queued) { return queued.first == sample; });
        done.wait(lock, [&] { return running != sample; });
    }
    void Drain() {
        std::unique_lock<std::mutex> lock(mutex);
        queue.clear();
        done.wait(lock, [&] { return running == nullptr; });
    }
    void Work() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return !queue.empty(); });
            auto [sample, generation] = queue.front();
            queue.pop_front();
            running = sample;
            lock.unlock();
            sample->ConvertForDevice(generation);
            lock.lock();
            running = nullptr;
            done.notify_all();
        }
    }
};

// Made with the first sample converted and never destroyed: the kit's state must outlive every
// exit handler (see KitState), and the thread waits without a lock when the process ends.
std::atomic<Converter*> g_converter{nullptr};

Converter& TheConverter() {
    static Converter* converter = [] {
        auto* made = new Converter;
        std::thread([made] { made->Work(); }).detach();
        g_converter.store(made);
        return made;
    }();
    return *converter;
}

// Takes the sample back from the conversion thread, if it ever had it.
void AwaitConversion(KitSample* sample) {
    if (Converter* converter = g_converter.load()) converter->Await(sample);
}

}  // namespace

// ---- KitSample -----------------------------------------------------------------------------

KitSample::KitSample() = default;

KitSample::~KitSample() {
    Clear();
}

void KitSample::Clear() {
    AwaitConversion(this);
    if (m_chunk) Mix_FreeChunk(m_chunk);
    m_chunk = nullptr;
    m_chunkGeneration = 0;
    delete[] m_wave;
    m_wave = nullptr;
    m_waveSize = 0;
    m_encoding = Encoding::None;
    m_sampleRate = 0;
    m_frames = 0;
    m_lengthMs = 0;
}

bool KitSample::LoadFromResource(int32_t resourceId, const char* type) {
    const EmbeddedResource* resource = FindEmbeddedResource(resourceId, type ? type : "WAVE");
    if (!resource) {
        Clear();
        m_resourceId = resourceId;
        return false;
    }
    return LoadFromMemory(resource->data, resource->size, resourceId);
}

bool KitSample::LoadFromMemory(const uint8_t* bytes, size_t size, int32_t resourceId) {
    Clear();
    m_resourceId = resourceId;
    WaveLayout layout;
    if (!CheckWave(bytes, size, &layout)) return false;

    // The mixer gets exactly what was checked: RIFF, "fmt " and the used part of "data".
    const uint32_t fmtPadded = layout.fmtSize + (layout.fmtSize & 1u);
    const uint32_t dataPadded = layout.dataSize + (layout.dataSize & 1u);
    m_waveSize = 12 + 8 + fmtPadded + 8 + dataPadded;
    m_wave = new uint8_t[m_waveSize]();
    uint8_t* p = m_wave;
    // The chunk tags are four bytes without a terminator, as the format has them.
    // NOLINTBEGIN(bugprone-not-null-terminated-result)
    std::memcpy(p, "RIFF", 4);
    WriteU32(p + 4, static_cast<uint32_t>(m_waveSize - 8));
    std::memcpy(p + 8, "WAVE", 4);
    std::memcpy(p + 12, "fmt ", 4);
    WriteU32(p + 16, layout.fmtSize);
    std::memcpy(p + 20, layout.fmt, layout.fmtSize);
    p += 20 + fmtPadded;
    std::memcpy(p, "data", 4);
    // NOLINTEND(bugprone-not-null-terminated-result)
    WriteU32(p + 4, layout.dataSize);
    std::memcpy(p + 8, layout.data, layout.dataSize);

    m_encoding = layout.encoding;
    m_sampleRate = static_cast<int32_t>(layout.sampleRate);
    m_frames = static_cast<int32_t>(layout.frames);
    // Rounded up, so that a headless channel is never free before the sound would have ended.
    m_lengthMs = static_cast<int32_t>((static_cast<uint64_t>(layout.frames) * 1000 + layout.sampleRate - 1) /
                                      layout.sampleRate);

    // Converted on the conversion thread when a real device is open, so that the first play
    // does not decode and the loader does not wait.
    std::lock_guard<std::mutex> lock(g_kit.mutex);
    if (g_kit.open && !g_kit.headless) TheConverter().Queue(this, g_kit.generation);
    return true;
}

Mix_Chunk* KitSample::ChunkForDevice(uint32_t deviceGeneration) {
    AwaitConversion(this);
    if (!m_wave) return nullptr;
    if (m_chunkGeneration != deviceGeneration) ConvertForDevice(deviceGeneration);
    return m_chunk;
}

void KitSample::ConvertForDevice(uint32_t deviceGeneration) {
    if (!m_wave || m_chunkGeneration == deviceGeneration) return;
    // Converted for an earlier device (whose format may differ): decode again.
    if (m_chunk) Mix_FreeChunk(m_chunk);
    m_chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(m_wave, static_cast<int>(m_waveSize)), 1);
    m_chunkGeneration = deviceGeneration;  // a failure is not retried on every play
    if (!m_chunk)
        LogMessage(LogLevel::kWarning, "sound %d could not be decoded: %s", m_resourceId, Mix_GetError());
    else
        Mix_VolumeChunk(m_chunk, MIX_MAX_VOLUME);
}

namespace SoundKit {

void SetHeadless(bool headless) {
    std::lock_guard<std::mutex> lock(g_kit.mutex);
    if (g_kit.open) {
        LogMessage(LogLevel::kWarning, "the sound's headless mode changes only while the device is closed");
        return;
    }
    g_kit.headless = headless;
}

bool IsHeadless() {
    std::lock_guard<std::mutex> lock(g_kit.mutex);
    return g_kit.headless;
}

bool SetLogFile(const char* path) {
    std::lock_guard<std::mutex> lock(g_kit.mutex);
    if (g_kit.log) std::fclose(g_kit.log);
    g_kit.log = nullptr;
    if (!path || !*path) return true;
    g_kit.log = std::fopen(path, "w");
    // The caller says why (errno is left as fopen set it), with the option that named the file.
    if (!g_kit.log) return false;
    return true;
}

// ---- device --------------------------------------------------------------------------------

namespace {

void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// ALSA writes lines of its own on standard error when no card answers ("ALSA lib ... Unknown
// PCM default") before SDL gives up; the kit says once itself that it plays nothing, so ALSA's
// lines are silenced. The library is loaded as SDL would load it (and stays loaded, so the
// handler holds for SDL's use of it); without ALSA there is nothing to silence.
void SilenceAlsaMessages() {
    static bool done = false;
    if (done) return;
    done = true;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return;
    auto setHandler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (setHandler) setHandler(&IgnoreAlsaMessage);
}

}  // namespace

bool OpenDevice(int32_t samplesPerSecond, int32_t bitsPerSample, int32_t stereo, int32_t musicChannels,
                int32_t effectChannels) {
    std::lock_guard<std::mutex> lock(g_kit.mutex);
    const int32_t outputs = stereo ? 2 : 1;
    if (g_kit.open) {
        LogLine("open %d %d %d %d %d ok", samplesPerSecond, bitsPerSample, outputs, musicChannels,
                effectChannels);
        return true;
    }
    const int32_t channels = std::clamp(effectChannels, 1, kMaxChannels);
    bool ok = true;
    if (!g_kit.headless) {
        // The request describes the handheld's output; the desktop device runs at CD rate in
        // 16 bits and lets SDL_mixer resample each sample from its own rate.
        SilenceAlsaMessages();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            LogMessage(LogLevel::kWarning, "no audio (%s); playing nothing", SDL_GetError());
            ok = false;
        } else if (Mix_OpenAudioDevice(kDeviceRate, AUDIO_S16SYS, outputs, kDeviceChunkFrames, nullptr,
                                       SDL_AUDIO_ALLOW_FREQUENCY_CHANGE) != 0) {
            LogMessage(LogLevel::kWarning, "no audio device accepts the format (%s); playing nothing",
                       Mix_GetError());
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            ok = false;
        } else {
            Mix_AllocateChannels(channels);
            Mix_Volume(-1, MixerVolume(g_kit.effectsLevel));
            Mix_VolumeMusic(MixerVolume(g_kit.musicLevel));
            ++g_kit.generation;
        }
    }
    if (ok) {
        g_kit.open = true;
        g_kit.effectChannels = channels;
        for (HeadlessChannel& channel : g_kit.channels) channel = HeadlessChannel{};
    }
    LogLine("open %d %d %d %d %d %s", samplesPerSecond, bitsPerSample, outputs, musicChannels, effectChannels,
            ok ? "ok" : "failed");
    return ok;
}

void CloseDevice() {
    std::lock_guard<std::mutex> lock(g_kit.mutex);
    if (!g_kit.open) return;
    if (!g_kit.headless) {
        // No conversion may run while the mixer closes; what was still queued is converted at
        // its first play, for the device open then.
        if (Converter* converter = g_converter.load()) converter->Drain();
        Mix_HaltChannel(-1);
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    g_kit.open = false;
    g_kit.effectChannels = 0;
    for (HeadlessChannel& channel : g_kit.channels) channel = HeadlessChannel{};
    LogLine("close");
}

bool IsOpen() {
    std::lock_guard<std::mutex> lock(g_kit.mutex);
    return g_kit.open;
}

// ---- play and stop -------------------------------------------------------------------------

int32_t Play(KitSample* sample) {
    std::lock_guard<std::mutex> lock(g_kit.mutex);
    int32_t channel = -1;
    if (g_kit.open && sample && !sample->IsEmpty()) {
        if (g_kit.headless) {
            // A channel is free when it was never used, was stopped, or its one-shot sound has
            // had its full length; looped sounds hold their channel until stop all.
            const int32_t now = GetTickCount();
            for (int32_t i = 0; i < g_kit.effectChannels; ++i) {
                HeadlessChannel& c = g_kit.channels[i];
                if (!c.busy || (!c.loop && ElapsedTicks(now, c.start) >= c.lengthMs)) {
                    c = HeadlessChannel{true, sample->Loop(), now, sample->LengthMs()};
                    channel = i;
                    break;
                }
            }
        } else if (Mix_Chunk* chunk = sample->ChunkForDevice(g_kit.generation)) {
            channel = Mix_PlayChannel(-1, chunk, sample->Loop() ? -1 : 0);
            if (channel < 0) channel = -1;
        }
    }
    LogLine("play %d loop=%d channel=%d", sample ? sample->ResourceId() : 0, sample && sample->Loop() ? 1 : 0,
            channel);
    return channel;
}

void StopAll() {
    std::lock_guard<std::mutex> lock(g_kit.mutex);
    if (g_kit.open && !g_kit.headless) Mix_HaltChannel(-1);
    for (HeadlessChannel& channel : g_kit.channels) channel = HeadlessChannel{};
    LogLine("stopall");
}

// ---- volume --------------------------------------------------------------------------------

int32_t EffectsVolume() {
    std::lock_guard<std::mutex> lock(g_kit.mutex);
    return g_kit.effectsLevel;
}

void SetEffectsVolume(int32_t level) {
    std::lock_guard<std::mutex> lock(g_kit.mutex);
    g_kit.effectsLevel = ClampLevel(level);
    if (g_kit.open && !g_kit.headless) Mix_Volume(-1, MixerVolume(g_kit.effectsLevel));
    LogLine("volume effects %d", g_kit.effectsLevel);
}

int32_t MusicVolume() {
    std::lock_guard<std::mutex> lock(g_kit.mutex);
    return g_kit.musicLevel;
}

void SetMusicVolume(int32_t level) {
    std::lock_guard<std::mutex> lock(g_kit.mutex);
    g_kit.musicLevel = ClampLevel(level);
    if (g_kit.open && !g_kit.headless) Mix_VolumeMusic(MixerVolume(g_kit.musicLevel));
    LogLine("volume music %d", g_kit.musicLevel);
}

int32_t MixerVolume(int32_t level) {
    // Linear over the whole range, rounded to the nearest step: 0 -> 0, 127 -> 64, 255 -> 128.
    return (ClampLevel(level) * MIX_MAX_VOLUME + kFullLevel / 2) / kFullLevel;
}

int32_t MixerMaxVolume() {
    return MIX_MAX_VOLUME;
}

}  // namespace SoundKit
