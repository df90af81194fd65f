// ReplayCodec: a replay's bytes, written and read (docs/replay-format.md).
//
// Sections: the file's framing - the body's header - reading the records - encoding - decoding.
#include "replay/ReplayCodec.h"

#include <zlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "replay/ReplayBytes.h"
#include "replay/ReplayRecords.h"
#include "replay/ReplayWriter.h"

#ifndef QUELLORBIT_VERSION
// This stands in when the build defines no version of its own. "unknown" passes VersionFits, so
// such a build still writes replays, and they carry this word as their program version.
#define QUELLORBIT_VERSION "unknown"
#endif

namespace {

using ReplayBytes::Reader;

// ---------------------------------------------------------------------------------------------
// The file's framing

constexpr uint8_t kMagic[4] = {'Q', 'O', 'R', 'P'};
// Deflate never packs more than 1032 bytes into one; a stated length past that ratio is a lie
// found before anything is allocated for it.
constexpr size_t kMaxInflateRatio = 1032;
// Added on top of the ratio's product, so that the bound stays loose for tiny files: 10 compressed
// bytes may state a body of up to 10 * 1032 + 1024 = 11344 bytes.
constexpr size_t kRatioSlack = 1024;

constexpr uint64_t kFnvOffset = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

// Takes the running hash and returns the next one, so hashing the file's head and then the body
// gives the same value as hashing both in one buffer. The first call must start from kFnvOffset;
// the product wraps at 64 bits, as the hash requires.
uint64_t Fnv1a(uint64_t hash, const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * kFnvPrime;
    return hash;
}

uint32_t Crc(uint32_t crc, const uint8_t* data, size_t size) {
    // zlib's crc32 answers its starting value 0 for a null pointer (an empty vector's data).
    if (size == 0) return crc;
    // It takes sizes of uInt: the body stays far below 4 GiB.
    return static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
}

// Lowest byte first, whatever the machine's own order: 0x00000102 becomes 02 01 00 00. Get32 must
// read in the same order.
void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int32_t shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The caller has checked that four bytes are there. The top byte is widened to unsigned before the
// shift, since a value of 0x80 or more would otherwise reach the sign bit of an int.
uint32_t Get32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The range runs from '!' to '~'. Bytes of 0x80 and up fail whether char is signed (they are
// negative) or unsigned (they lie past '~'). The size limit also lets the length fit the single
// byte Pack writes for it.
bool VersionFits(std::string_view version) {
    return !version.empty() && version.size() <= kReplayMaxNameBytes &&
           std::all_of(version.begin(), version.end(), [](char c) { return c > ' ' && c <= '~'; });
}

bool NameFits(std::string_view name) {
    return !name.empty() && name.size() <= kReplayMaxNameBytes &&
           std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
}

// Returns false every time, so a check can report and leave in one statement. A null `error` drops
// the text, and a text longer than 255 characters is cut by vsnprintf. The attribute makes the
// compiler check the arguments against the format.
bool Fail(std::string* error, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool Fail(std::string* error, const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (error) *error = std::string("replay: ") + text;
    return false;
}

bool Truncated(std::string* error, size_t at) {
    return Fail(error, "truncated at byte %zu", at);
}

// ---------------------------------------------------------------------------------------------
// The body's header

bool HeaderFits(const ReplayHeader& header, std::string* error) {
    if (!VersionFits(header.programVersion))
        return Fail(error, "the program version is not 1 to 32 printable bytes");
    if (header.settings.size() > kReplayMaxSettings) {
        return Fail(error, "%zu settings are more than %zu", header.settings.size(), kReplayMaxSettings);
    }
    for (size_t i = 0; i < header.settings.size(); ++i) {
        if (!NameFits(header.settings[i].name)) return Fail(error, "setting %zu has no fitting name", i);
        // Strictly ascending, so equal neighbours are refused as well as swapped ones. One set of
        // settings thus has one order of bytes, which the digest depends on.
        if (i > 0 && !(header.settings[i - 1].name < header.settings[i].name)) {
            return Fail(error, "the settings are not in name order without repeats");
        }
    }
    return true;
}

// The order here is the layout: BodyReader::Read must take the numbers in the same order and with
// the same signedness. The program version is left out because Pack puts it in front of the body,
// where it is readable without inflating.
void AppendHeader(std::vector<uint8_t>& out, const ReplayHeader& header) {
    ReplayBytes::AppendVarint(out, header.tournamentId);
    ReplayBytes::AppendVarint(out, header.tournamentSeed);
    ReplayBytes::AppendSigned(out, header.tournamentStart);
    // The tick's 32 bits go out as an unsigned number, without zig-zag: a start tick of -1 is
    // written as 0xFFFFFFFF in five bytes, and Read casts it back.
    ReplayBytes::AppendVarint(out, static_cast<uint32_t>(header.startTick));
    ReplayBytes::AppendSigned(out, header.startLocalTime);
    ReplayBytes::AppendVarint(out, static_cast<uint32_t>(header.settings.size()));
    for (const ReplaySetting& setting : header.settings) {
        ReplayBytes::AppendVarint(out, static_cast<uint32_t>(setting.name.size()));
        out.insert(out.end(), setting.name.begin(), setting.name.end());
        ReplayBytes::AppendSigned(out, setting.value);
    }
}

// Reads the body: the header's numbers, then the records.
class BodyReader {
public:
    // Keeps a pointer into `body` and does not copy it, so the vector must outlive the reader and
    // must not be resized meanwhile.
    BodyReader(const std::vector<uint8_t>& body, std::string* error)
        : m_reader(body.data(), body.size()), m_error(error) {}

    bool Read(ReplayHeader header, Replay* out);

private:
    bool Number(uint32_t* value, const char* what) { return Check(m_reader.Varint(value), what); }
    bool Signed(int32_t* value, const char* what) { return Check(m_reader.Signed(value), what); }
    bool Check(Reader::Status status, const char* what);
    bool Records(Replay* replay);

    Reader m_reader;
    std::string* m_error;
};

// A failed read leaves the offset at the number's first byte, so the position in these messages is
// where the bad number starts, not where reading stopped.
bool BodyReader::Check(Reader::Status status, const char* what) {
    switch (status) {
        case Reader::Status::kOk:
            return true;
        case Reader::Status::kEnded:
            return Fail(m_error, "the body ends inside %s at body byte %zu", what, m_reader.Offset());
        case Reader::Status::kTooLong:
            return Fail(m_error, "%s at body byte %zu is past 32 bits", what, m_reader.Offset());
        case Reader::Status::kOverLong:
            return Fail(m_error, "%s at body byte %zu is spelled with more bytes than it needs", what,
                        m_reader.Offset());
    }
    return false;
}

// `header` arrives with the program version already set, and the body supplies the rest.
// Everything is built in locals and moved to `out` in the last step, so a failure at any record
// leaves `out` as it was.
bool BodyReader::Read(ReplayHeader header, Replay* out) {
    uint32_t startTick = 0;
    uint32_t count = 0;
    if (!Number(&header.tournamentId, "the tournament id") || !Number(&header.tournamentSeed, "the seed") ||
        !Signed(&header.tournamentStart, "the tournament's start") || !Number(&startTick, "the start tick") ||
        !Signed(&header.startLocalTime, "the start time") || !Number(&count, "the settings' count")) {
        return false;
    }
    header.startTick = static_cast<int32_t>(startTick);
    // Each setting takes at least three bytes.
    if (count > kReplayMaxSettings || count > m_reader.Left() / 3) {
        return Fail(m_error, "%u settings at body byte %zu are more than the body holds or %zu", count,
                    m_reader.Offset(), kReplayMaxSettings);
    }
    // The count is at most kReplayMaxSettings by now, so this allocation stays small whatever
    // number the body stated.
    header.settings.resize(count);
    for (ReplaySetting& setting : header.settings) {
        uint32_t length = 0;
        const uint8_t* name = nullptr;
        // Taken before the length is read, because the offset has moved on by the time the name is
        // judged.
        const size_t at = m_reader.Offset();
        if (!Number(&length, "a setting's name")) return false;
        if (length == 0 || length > kReplayMaxNameBytes || !m_reader.Take(length, &name)) {
            return Fail(m_error, "a setting's name at body byte %zu is not 1 to %zu bytes of the body", at,
                        kReplayMaxNameBytes);
        }
        setting.name.assign(reinterpret_cast<const char*>(name), length);
        if (!Signed(&setting.value, "a setting's value")) return false;
    }
    // Must come before the Replay is built: its constructor puts the settings in name order, which
    // would hide a body that has them out of order and give two spellings to one game.
    if (!HeaderFits(header, m_error)) return false;
    // The new replay already holds frame 0, the start, so input records that come before the first
    // frame tag land in that frame.
    Replay replay(std::move(header));
    if (!Records(&replay)) return false;
    *out = std::move(replay);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Reading the records

bool BodyReader::Records(Replay* replay) {
    // Both running values are unsigned, so that a step across the end of the 32-bit range wraps as
    // the writer's did; signed addition would be undefined there.
    uint32_t tick = static_cast<uint32_t>(replay->Header().startTick);
    uint32_t localTime = static_cast<uint32_t>(replay->Header().startLocalTime);
    uint32_t lastAt = 0;
    while (!m_reader.AtEnd()) {
        // The start of the record, kept for messages about the record as a whole. The end is
        // tested only between records, so a body that stops inside one fails at the number that is
        // cut off.
        const size_t at = m_reader.Offset();
        uint8_t tag = 0;
        m_reader.Byte(&tag);
        if (tag <= ReplayRecords::kLastShortFrame || tag == ReplayRecords::kFrame) {
            int32_t step = tag;
            if (tag == ReplayRecords::kFrame) {
                if (!Signed(&step, "a frame's tick step")) return false;
                // Such a step has a one-byte tag of its own. Accepting 0x80 followed by a zig-zag
                // 16 for 16 ms would let two different bodies, with two digests, describe the same
                // game.
                if (step >= 0 && step <= ReplayRecords::kLastShortFrame) {
                    return Fail(m_error, "the frame at body byte %zu spells a short step the long way", at);
                }
            }
            tick += static_cast<uint32_t>(step);
            // A new local time belongs to the frame whose tag it follows.
            uint8_t next = 0;
            // Only a peek: when the next byte is some other tag, it stays in place for the next
            // turn of the loop.
            if (m_reader.Peek(&next) && next == ReplayRecords::kLocalTime) {
                const size_t timeAt = m_reader.Offset();
                m_reader.Byte(&next);
                int32_t timeStep = 0;
                if (!Signed(&timeStep, "a local time")) return false;
                // The writer leaves this record out when the time stands still, so a zero step
                // would be a second spelling of the same frame.
                if (timeStep == 0)
                    return Fail(m_error, "the local time at body byte %zu does not move", timeAt);
                localTime += static_cast<uint32_t>(timeStep);
            }
            if (!replay->AddFrame(static_cast<int32_t>(tick), static_cast<int32_t>(localTime))) {
                return Fail(m_error, "more than %zu frames at body byte %zu", kReplayMaxFrames, at);
            }
            // Reads are counted afresh in each frame, as BeginFrame does on the writing side.
            lastAt = 0;
        } else if (tag >= ReplayRecords::kFirstInput &&
                   tag <= ReplayRecords::kFirstInput + kReplayLastInputKind - kReplayFirstInputKind) {
            ReplayInput input;
            // The tag carries the kind: 0x85 gives 0x85 - 0x82 + 1 = 4, which is kChar. The range
            // check above keeps the cast within the kinds that exist.
            input.kind =
                static_cast<ReplayInputKind>(tag - ReplayRecords::kFirstInput + kReplayFirstInputKind);
            uint32_t readStep = 0;
            int32_t tickStep = 0;
            if (!Number(&readStep, "an input's read") || !Signed(&tickStep, "an input's tick") ||
                !Signed(&input.x, "an input's x")) {
                return false;
            }
            if (IsPointerInput(input.kind) && !Signed(&input.y, "an input's y")) return false;
            // Compared by subtraction, since lastAt + readStep could wrap for a huge step and slip
            // under the limit. After a read at 65530 a step of 5 passes and 6 is refused. This
            // also makes the 16-bit cast below lossless.
            if (readStep > kReplayMaxReadIndex - lastAt) {
                return Fail(m_error, "the input at body byte %zu is read past %u", at, kReplayMaxReadIndex);
            }
            lastAt += readStep;
            input.at = static_cast<uint16_t>(lastAt);
            // The step is relative to the frame's tick, not to the previous input's, and `tick`
            // itself is not changed. In a frame at 1000, a step of -10 gives an event queued at
            // 990.
            input.tick = static_cast<int32_t>(tick + static_cast<uint32_t>(tickStep));
            if (!replay->AddInput(input)) {
                return Fail(m_error, "more than %zu inputs at body byte %zu", kReplayMaxInputs, at);
            }
        } else if (tag == ReplayRecords::kLocalTime) {
            return Fail(m_error, "the local time at body byte %zu is out of place", at);
        } else {
            return Fail(m_error, "the record 0x%02X at body byte %zu is of no known kind", tag, at);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Encoding

// The best compression: a replay is encoded once, after its game (12 ms for 20 minutes on the
// frame timer's schedule, about 55 ms with the real clock's lateness in it; level 6 takes a
// tenth of that for files 4 to 10 % larger, bench/ReplayBench.cpp).
bool Deflate(std::span<const uint8_t> body, std::vector<uint8_t>* out, std::string* error) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        return Fail(error, "zlib cannot start deflating");
    }
    const size_t start = out->size();
    // deflateBound is the most the body can take, so one deflate call with Z_FINISH is enough and
    // no loop is needed. The bytes already in `out` stay in front, and the surplus is cut off
    // after the call.
    out->resize(start + deflateBound(&stream, static_cast<uLong>(body.size())));
    stream.next_in = const_cast<Bytef*>(body.data());  // zlib's API is not const-correct
    stream.avail_in = static_cast<uInt>(body.size());
    stream.next_out = out->data() + start;
    stream.avail_out = static_cast<uInt>(out->size() - start);
    const int result = deflate(&stream, Z_FINISH);
    out->resize(start + stream.total_out);
    // Comes before the result is looked at, so that zlib's state is freed on failure too.
    deflateEnd(&stream);
    if (result != Z_STREAM_END) return Fail(error, "zlib could not deflate the body (%d)", result);
    return true;
}

}  // namespace

const char* ReplayCodec::ProgramVersion() {
    return QUELLORBIT_VERSION;
}

bool ReplayCodec::Pack(std::string_view programVersion, std::span<const uint8_t> body,
                       std::vector<uint8_t>* bytes, uint64_t* digest, std::string* error) {
    if (!VersionFits(programVersion))
        return Fail(error, "the program version is not 1 to 32 printable bytes");
    if (body.size() > kReplayMaxBodyBytes) {
        return Fail(error, "a body of %zu bytes is over the limit of %zu", body.size(), kReplayMaxBodyBytes);
    }
    // The layout is magic (4), format (1), version length (1), version, body length (4), CRC (4),
    // deflated body. With a version of 5 characters the body length is at byte 11, the CRC at 15
    // and the data at 19. Decode computes the same offsets.
    std::vector<uint8_t> out(kMagic, kMagic + sizeof kMagic);
    out.push_back(kReplayFormatVersion);
    out.push_back(static_cast<uint8_t>(programVersion.size()));
    out.insert(out.end(), programVersion.begin(), programVersion.end());
    Put32(out, static_cast<uint32_t>(body.size()));
    // Covers the head up to and including the body length, then the body before compression. It
    // must be taken before the CRC itself is appended, or Decode's range would not match.
    const uint32_t crc = Crc(Crc(0, out.data(), out.size()), body.data(), body.size());
    if (digest) *digest = Fnv1a(Fnv1a(kFnvOffset, out.data(), out.size()), body.data(), body.size());
    Put32(out, crc);
    if (!Deflate(body, &out, error)) return false;
    if (out.size() > kReplayMaxFileBytes) {
        return Fail(error, "%zu bytes are over the limit of %zu", out.size(), kReplayMaxFileBytes);
    }
    *bytes = std::move(out);
    return true;
}

bool ReplayCodec::Encode(const ReplayWriter& writer, std::vector<uint8_t>* bytes, uint64_t* digest,
                         std::string* error) {
    // An overflowed writer has dropped records, so what it holds is not the whole game and must
    // not become a file.
    if (writer.Overflowed()) {
        return Fail(error, "the game ran past the limits of a replay (%zu frames, %zu inputs, %zu bytes)",
                    kReplayMaxFrames, kReplayMaxInputs, kReplayMaxBodyBytes);
    }
    if (!HeaderFits(writer.Header(), error)) return false;
    std::vector<uint8_t> body;
    body.reserve(ReplayRecords::kMaxHeaderBytes + writer.Records().size());
    AppendHeader(body, writer.Header());
    body.insert(body.end(), writer.Records().begin(), writer.Records().end());
    return Pack(writer.Header().programVersion, body, bytes, digest, error);
}

bool ReplayCodec::Encode(const Replay& replay, std::vector<uint8_t>* bytes, uint64_t* digest,
                         std::string* error) {
    // A first guess at the size: a byte for each frame, eight for each input and a little spare.
    // The writer grows its buffer if steps or coordinates need more.
    ReplayWriter writer(replay.Header(), replay.FrameCount() + 8 * replay.InputCount() + 64);
    for (size_t frame = 0; frame < replay.FrameCount(); ++frame) {
        // Frame 0 gets no record, as its tick and time are the header's; the writer starts from
        // them. Its inputs are still written.
        if (frame > 0) writer.BeginFrame(replay.Frame(frame).tick, replay.Frame(frame).localTime);
        for (const ReplayInput& input : replay.InputsOf(frame)) writer.AddInput(input);
    }
    return Encode(writer, bytes, digest, error);
}

// ---------------------------------------------------------------------------------------------
// Decoding

bool ReplayCodec::Decode(std::span<const uint8_t> bytes, const ReplayDecodeOptions& options, Replay* replay,
                         uint64_t* digest, std::string* error) {
    const size_t size = bytes.size();
    if (size > kReplayMaxFileBytes) {
        return Fail(error, "%zu bytes are over the limit of %zu", size, kReplayMaxFileBytes);
    }
    // Compares only as many bytes as there are, so a file of just "QO" is reported as truncated
    // and not as something other than a replay. An empty file also passes here and is caught by
    // the next check.
    const size_t magic = std::min(size, sizeof kMagic);
    if (!std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(magic), kMagic)) {
        return Fail(error, "not a replay (it does not start with QORP)");
    }
    if (size < sizeof kMagic + 2) return Truncated(error, size);
    const uint8_t format = bytes[4];
    const size_t versionLength = bytes[5];
    // The length byte can say up to 255. The bytes must be there before they are copied;
    // VersionFits then refuses more than 32.
    if (size < 6 + versionLength) return Truncated(error, size);
    const std::string version(reinterpret_cast<const char*>(bytes.data()) + 6, versionLength);
    if (!VersionFits(version)) return Fail(error, "the program version at byte 6 is not readable");
    // The magic, the format and the program version keep their place in every format, so that
    // a replay of any format names the version that made it.
    if (format != kReplayFormatVersion) {
        return Fail(error, "made by version %s in format %u; this program reads format %u", version.c_str(),
                    format, kReplayFormatVersion);
    }
    if (!options.programVersion.empty() && options.programVersion != version) {
        return Fail(error, "made by version %s, this is %.*s", version.c_str(),
                    static_cast<int>(options.programVersion.size()), options.programVersion.data());
    }
    // The two 4-byte numbers, body length and CRC, follow the version, hence the 8.
    const size_t lengthAt = 6 + versionLength;
    const size_t dataAt = lengthAt + 8;
    if (size < dataAt) return Truncated(error, size);
    const size_t bodyLength = Get32(bytes.data() + lengthAt);
    const uint32_t storedCrc = Get32(bytes.data() + lengthAt + 4);
    if (bodyLength > kReplayMaxBodyBytes) {
        return Fail(error, "a body of %zu bytes is over the limit of %zu", bodyLength, kReplayMaxBodyBytes);
    }
    if (bodyLength > (size - dataAt) * kMaxInflateRatio + kRatioSlack) {
        return Fail(error, "a body of %zu bytes cannot come from %zu compressed bytes", bodyLength,
                    size - dataAt);
    }

    // Inflate into exactly the stated length; one byte more means the data says otherwise.
    std::vector<uint8_t> body(bodyLength + 1);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return Fail(error, "zlib cannot start inflating");
    stream.next_in = const_cast<Bytef*>(bytes.data() + dataAt);  // zlib's API is not const-correct
    stream.avail_in = static_cast<uInt>(size - dataAt);
    stream.next_out = body.data();
    stream.avail_out = static_cast<uInt>(body.size());
    // With Z_FINISH the call either reaches the stream's end or gives Z_BUF_ERROR when input or
    // output space ran out. The spare byte tells these apart: if it was filled, the data is longer
    // than stated; if not, the input ended early.
    const int result = inflate(&stream, Z_FINISH);
    const size_t produced = stream.total_out;
    const size_t consumed = stream.total_in;
    inflateEnd(&stream);
    if (result == Z_STREAM_END) {
        if (produced != bodyLength) {
            return Fail(error, "the body inflates to %zu bytes, not the %zu stated", produced, bodyLength);
        }
        // Bytes after the stream are covered by neither the checksum nor the digest, so they are
        // refused rather than ignored.
        if (dataAt + consumed != size) {
            return Fail(error, "%zu bytes follow the end of the data at byte %zu", size - dataAt - consumed,
                        dataAt + consumed);
        }
    } else if (result == Z_BUF_ERROR && produced > bodyLength) {
        return Fail(error, "the body inflates past the %zu bytes stated", bodyLength);
    } else if (result == Z_BUF_ERROR) {
        return Truncated(error, size);
    } else if (result == Z_MEM_ERROR) {
        return Fail(error, "out of memory while inflating");
    } else {
        return Fail(error, "the compressed data is damaged before byte %zu", dataAt + consumed);
    }
    body.resize(bodyLength);

    // The range is the one Pack summed: up to lengthAt + 4, which stops just before the stored
    // CRC.
    const uint32_t crc = Crc(Crc(0, bytes.data(), lengthAt + 4), body.data(), body.size());
    if (crc != storedCrc) {
        return Fail(error, "the checksum is 0x%08X where 0x%08X is stored: the file is damaged", crc,
                    storedCrc);
    }
    ReplayHeader header;
    header.programVersion = version;
    Replay decoded;
    // Parsing goes into a local, and `digest` and `replay` are set only after it succeeds. The
    // digest is taken over the same bytes as in Pack, so both report the same value for one game.
    if (!BodyReader(body, error).Read(std::move(header), &decoded)) return false;
    if (digest) *digest = Fnv1a(Fnv1a(kFnvOffset, bytes.data(), lengthAt + 4), body.data(), body.size());
    *replay = std::move(decoded);
    return true;
}

std::string ReplayCodec::DigestText(uint64_t digest) {
    // Sixteen digits and the terminating zero; %016 keeps leading zeros, so the text has a fixed
    // length.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(digest));
    return text;
}
