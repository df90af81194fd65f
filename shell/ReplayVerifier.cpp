// ReplayVerifier: the headless run of a replay and its one line of JSON.
#include "shell/ReplayVerifier.h"

#include <sys/resource.h>

#include <cstdio>
#include <vector>

#include "base/Log.h"
#include "base/Sha256.h"
#include "game/ReplayPlayback.h"
#include "platform/Clock.h"
#include "platform/SoundKit.h"
#include "replay/Replay.h"
#include "replay/ReplayCodec.h"
#include "shell/ReplayFile.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Checks a replay by playing it: the process limits its own resources, reads and decodes the file,
// plays it without real time or sound, and prints the outcome. A failure at any of these stages
// after the limits goes through Refuse, so standard output gets a line only for a replay that
// played through.
#define QUELLORBIT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUELLORBIT_SANITIZED 1
#endif
#endif

namespace {

void BoundTheProcess() {
    // The soft limit raises SIGXCPU; the hard limit one second later ends a process that outlives
    // the signal.
    const rlimit cpu{kVerifyCpuSeconds, kVerifyCpuSeconds + 1};
    if (setrlimit(RLIMIT_CPU, &cpu) != 0) LogMessage(LogLevel::kWarning, "REPLAY: cannot bound the CPU time");
#ifndef QUELLORBIT_SANITIZED
    const rlimit memory{kVerifyMemoryBytes, kVerifyMemoryBytes};
    if (setrlimit(RLIMIT_AS, &memory) != 0) LogMessage(LogLevel::kWarning, "REPLAY: cannot bound the memory");
#endif
}

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 would be negative and be taken for control bytes
        // without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

int32_t Refuse(const std::string& message) {
    LogMessage(LogLevel::kError, "%s", message.c_str());
    return 1;
}

}  // namespace

int32_t VerifyReplayFile(const std::string& path) {
    BoundTheProcess();
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadReplayFile(path, &bytes, &error)) return Refuse(error);
    Replay replay;
    if (!ReplayCodec::Decode(bytes, {.programVersion = ReplayCodec::ProgramVersion()}, &replay, nullptr,
                             &error))
        return Refuse(path + ": " + error);

    // Both switches must be set before Play starts the game.
    EnableVirtualClock();
    SoundKit::SetHeadless(true);
    ReplayOutcome outcome;
    if (!ReplayPlayback::Play(replay, &outcome, &error)) return Refuse(path + ": " + error);
    const ReplayHeader& header = replay.Header();
    // Score, levels, log and balls come from the playback; tournament, seed and version are what
    // the file's header states. The digest covers the bytes as read, not the decoded replay.
    const std::string result =
        "{\"score\":" + std::to_string(outcome.score) + ",\"levels\":" + std::to_string(outcome.levels) +
        ",\"log\":" + JsonText(outcome.log) + ",\"balls\":" + std::to_string(outcome.balls) +
        ",\"tournament\":" + std::to_string(header.tournamentId) +
        ",\"seed\":" + std::to_string(header.tournamentSeed) +
        ",\"version\":" + JsonText(header.programVersion) +
        ",\"digest\":" + JsonText(Sha256::Hex(Sha256::Of(bytes))) + "}";
    std::printf("%s\n", result.c_str());
    std::fflush(stdout);
    return 0;
}
