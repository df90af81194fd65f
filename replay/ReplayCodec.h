// ReplayCodec: a replay's bytes (docs/replay-format.md): the file a writer's recording becomes,
// and the reader that turns such a file back into a Replay.
//
// A file is "QORP", the format version, the program version, the body's length and a CRC-32,
// then the body deflated (zlib). The body is the header's numbers and the records, in one
// spelling only, so the digest (FNV-1a 64 over the checksummed bytes, the body inflated) names
// the game whatever compressed it.
// Files come from outside: Decode refuses anything out of shape or past the limits of Replay.h
// with one line of text ("replay: truncated at byte 18") and never allocates past them.
// Depends on zlib (inside the .cpp only).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "replay/Replay.h"

class ReplayWriter;

struct ReplayDecodeOptions {
    // Refuse replays of another program version; empty: read any version.
    std::string_view programVersion;
};

class ReplayCodec {
public:
    // The version of this build, as the header of its replays holds it.
    static const char* ProgramVersion();

    // A recording as a file; false with the reason when it overflowed or its header does not
    // fit a replay. `digest` (may be null) receives the replay's digest.
    static bool Encode(const ReplayWriter& writer, std::vector<uint8_t>* bytes, uint64_t* digest,
                       std::string* error);
    // A decoded replay as a file again (the same bytes as its recording gave, but for the
    // compressor's choices).
    static bool Encode(const Replay& replay, std::vector<uint8_t>* bytes, uint64_t* digest,
                       std::string* error);

    // Reads a file; false with the reason, and `replay` untouched, for anything but a replay of
    // this format (and of options.programVersion when it is given).
    static bool Decode(std::span<const uint8_t> bytes, const ReplayDecodeOptions& options, Replay* replay,
                       uint64_t* digest, std::string* error);

    // Frames a body that is already in the body's form as a file. Encode ends here; tests and
    // fuzzing craft bodies with it.
    static bool Pack(std::string_view programVersion, std::span<const uint8_t> body,
                     std::vector<uint8_t>* bytes, uint64_t* digest, std::string* error);

    // A digest as 16 lower-case hex digits.
    static std::string DigestText(uint64_t digest);
};
