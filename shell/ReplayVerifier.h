// ReplayVerifier: `quellorbit --verify-replay FILE`: plays a replay back headless, as fast as the
// logic runs, and prints what the game came to as one line of JSON on standard output:
//   {"score":N,"levels":N,"log":"...","balls":N,"tournament":N,"seed":N,"version":"...",
//    "digest":"..."}
// (levels: the level the game ended in; log: the rendered score log of a tournament game, empty
// for the local table; balls: the balls thrown; digest: SHA-256 of the file's bytes, 64
// lower-case hex digits). Exit status 0 when the replay played to the game's end; 1 with one
// line on standard error when it cannot be read, was made by another version (named), or does
// not end where the game does.
//
// No window, no sound device, no hive, no network, nothing drawn: the game scene alone, on a
// frame host without a back buffer, fed by the FrameClock. Before reading the file the process
// bounds itself (setrlimit): kVerifyCpuSeconds of CPU time (then SIGXCPU ends it) and
// kVerifyMemoryBytes of address space (left out under the sanitizers, which reserve far more).
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t kVerifyCpuSeconds = 30;
constexpr uint64_t kVerifyMemoryBytes = 1ull << 30;

// The exit status.
int32_t VerifyReplayFile(const std::string& path);
