// VerifierOutput: the one line of JSON that `quellorbit --verify-replay FILE` prints.
//
//   {"score":12840,"levels":3,"log":"A10/...","balls":41,"tournament":7,"seed":77,
//    "version":"1.4.0","digest":"9f..."}
// Read strictly, as outside bytes: one flat object of strings and integers (other keys are
// skipped when their value is a string, an integer, true, false or null); every key above
// must be there with its type. Depends on nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct VerifierOutput {
    int64_t score = 0;
    int64_t levels = 0;
    std::string log;
    int64_t balls = 0;
    int64_t tournament = 0;
    int64_t seed = 0;
    std::string version;
    std::string digest;
};

// The output, or none and *why when the text is not that object.
std::optional<VerifierOutput> ParseVerifierOutput(std::string_view text, std::string* why);
