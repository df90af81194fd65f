// ReplayFuzz: feeds the replay reader arbitrary files, and arbitrary bodies framed as files (so
// that the record reader is reached past the checksum and zlib). Whatever it reads must encode
// back to the same digest: a body has one spelling, so the game read is the game written.
// Input layout: a first byte whose lowest bit picks the mode (0: the rest is a file, 1: the rest
// is a body), then the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "replay/ReplayCodec.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::span<const uint8_t> rest(data + 1, size - 1);
    std::vector<uint8_t> file;
    std::string error;
    if (data[0] & 1) {
        if (!ReplayCodec::Pack("1.0.0", rest, &file, nullptr, &error)) return 0;
    } else {
        file.assign(rest.begin(), rest.end());
    }
    Replay replay;
    uint64_t digest = 0;
    if (!ReplayCodec::Decode(file, {}, &replay, &digest, &error)) {
        Check(error.rfind("replay: ", 0) == 0);
        return 0;
    }
    std::vector<uint8_t> again;
    uint64_t encoded = 0;
    Check(ReplayCodec::Encode(replay, &again, &encoded, &error));
    Check(encoded == digest);
    Replay reread;
    uint64_t redigest = 0;
    Check(ReplayCodec::Decode(again, {.programVersion = replay.Header().programVersion}, &reread, &redigest,
                              &error));
    Check(redigest == digest);
    Check(reread == replay);
    return 0;
}
