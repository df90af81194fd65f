// WaveBuilder: RIFF WAVE files assembled byte by byte for the sound tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace WaveBuilder {

using Bytes = std::vector<uint8_t>;

inline void PutU16(Bytes& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void PutU32(Bytes& out, uint32_t value) {
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

// One chunk: id, size, body and the pad byte of an odd-sized body. `declaredSize` overrides the
// size field (for truncated chunks).
inline Bytes Chunk(const std::string& id, const Bytes& body, int64_t declaredSize = -1) {
    Bytes out(id.begin(), id.end());
    PutU32(out, declaredSize < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(declaredSize));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2) out.push_back(0);
    return out;
}

inline Bytes Riff(const std::vector<Bytes>& chunks) {
    Bytes body = {'W', 'A', 'V', 'E'};
    for (const Bytes& chunk : chunks) body.insert(body.end(), chunk.begin(), chunk.end());
    Bytes out = {'R', 'I', 'F', 'F'};
    PutU32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline Bytes PcmFormat(uint32_t rate, uint16_t bits, uint16_t channels = 1, uint16_t format = 1) {
    Bytes fmt;
    const uint16_t blockAlign = static_cast<uint16_t>(channels * bits / 8);
    PutU16(fmt, format);
    PutU16(fmt, channels);
    PutU32(fmt, rate);
    PutU32(fmt, rate * blockAlign);
    PutU16(fmt, blockAlign);
    PutU16(fmt, bits);
    return Chunk("fmt ", fmt);
}

// Mono PCM: a quiet saw so that the data is not all silence.
inline Bytes PcmData(uint16_t bits, uint32_t frames, uint16_t channels = 1) {
    Bytes data;
    for (uint32_t i = 0; i < frames * channels; ++i) {
        if (bits == 8)
            data.push_back(static_cast<uint8_t>(128 + (i % 32)));
        else
            PutU16(data, static_cast<uint16_t>((i % 64) * 64));
    }
    return Chunk("data", data);
}

inline Bytes PcmWave(uint32_t rate, uint16_t bits, uint32_t frames, uint16_t channels = 1) {
    return Riff({PcmFormat(rate, bits, channels), PcmData(bits, frames, channels)});
}

// Mono MS ADPCM with the seven standard coefficient pairs; `samplesPerBlock` 0 = the right value.
inline Bytes AdpcmFormat(uint32_t rate, uint16_t blockAlign, uint16_t samplesPerBlock = 0) {
    static const int16_t kCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                                {240, 0}, {460, -208}, {392, -232}};
    // Two samples in the block's header, two in every byte after it.
    if (samplesPerBlock == 0) samplesPerBlock = static_cast<uint16_t>((blockAlign - 7) * 2 + 2);
    Bytes fmt;
    PutU16(fmt, 2);
    PutU16(fmt, 1);
    PutU32(fmt, rate);
    PutU32(fmt, rate * blockAlign / samplesPerBlock);
    PutU16(fmt, blockAlign);
    PutU16(fmt, 4);
    PutU16(fmt, 4 + 4 * 7);  // extension size
    PutU16(fmt, samplesPerBlock);
    PutU16(fmt, 7);
    for (const auto& pair : kCoefficients) {
        PutU16(fmt, static_cast<uint16_t>(pair[0]));
        PutU16(fmt, static_cast<uint16_t>(pair[1]));
    }
    return Chunk("fmt ", fmt);
}

// `blocks` blocks: predictor 0, delta 16, two zero samples, then a pattern of nibbles.
inline Bytes AdpcmData(uint16_t blockAlign, uint32_t blocks) {
    Bytes data;
    for (uint32_t b = 0; b < blocks; ++b) {
        data.push_back(0);
        PutU16(data, 16);
        PutU16(data, 0);
        PutU16(data, 0);
        for (uint32_t i = 7; i < blockAlign; ++i) data.push_back(static_cast<uint8_t>(0x17 + i));
    }
    return Chunk("data", data);
}

inline Bytes AdpcmWave(uint32_t rate, uint16_t blockAlign, uint32_t blocks) {
    return Riff({AdpcmFormat(rate, blockAlign), AdpcmData(blockAlign, blocks)});
}

}  // namespace WaveBuilder
