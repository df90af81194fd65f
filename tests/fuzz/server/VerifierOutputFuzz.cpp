// VerifierOutputFuzz: feeds arbitrary bytes to the reader of the verifier's JSON line and to
// the base64url codec the replays travel in. Every input must be read or refused with a reason,
// never crash or read out of bounds; a refusal has a reason, and decoding an encoded text
// gives its bytes back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/verify/Base64Url.h"
#include "server/verify/VerifierOutput.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string why;
    auto output = ParseVerifierOutput(input, &why);
    Require(output.has_value() || !why.empty());

    DecodeBase64Url(input);
    Require(DecodeBase64Url(EncodeBase64Url(input)) == input);
    return 0;
}
