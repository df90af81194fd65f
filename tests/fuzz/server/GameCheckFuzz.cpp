// GameCheckFuzz: the check of received games on arbitrary score logs.
//
// Input: one byte that picks the claimed score (near the score bound's edges or far off) and the
// date's distance from the last level's end, then the log's text. Besides surviving every input
// (AddressSanitizer, UndefinedBehaviorSanitizer), it asserts what the check promises: a verdict
// has a reason exactly when it refuses, an accepted score lies within the bound of its levels,
// and the reader accepts only text that the game's own rendering of the entries gives back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "server/check/GameCheck.h"
#include "server/check/ScoreBound.h"
#include "server/check/ScoreLogReader.h"

namespace {

// The entries written as the game writes them: upper-case hexadecimal, values after the codes
// from 80 up, each item closed by "/".
std::string Render(const std::vector<ScoreLogEntry>& entries) {
    static const char kDigits[] = "0123456789ABCDEF";
    auto hex = [](std::string& out, uint32_t v) {
        std::string digits;
        do {
            digits.insert(digits.begin(), kDigits[v % 16]);
            v /= 16;
        } while (v != 0);
        out += digits;
    };
    std::string text;
    for (const ScoreLogEntry& e : entries) {
        hex(text, static_cast<uint32_t>(e.code));
        if (e.code >= ScoreLogReader::kFirstValueCode) hex(text, static_cast<uint32_t>(e.value));
        text += '/';
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t pick = data[0];
    ReceivedGame game;
    game.log.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    game.tourStartUtc = 1767268740;
    game.tourEndUtc = game.tourStartUtc + 30 * 86400;

    ScoreLogReader reader;
    int64_t levels = 0;
    int64_t lastEnd = 0;
    if (reader.Read(game.log)) {
        if (Render(reader.Entries()) != game.log) std::abort();
        for (const ScoreLogEntry& e : reader.Entries()) {
            if (e.code == ScoreLogReader::kLevelStart) ++levels;
            if (e.code == ScoreLogReader::kLevelEnd) lastEnd = e.value;
        }
    } else if (reader.Error().empty() || !reader.Entries().empty()) {
        std::abort();
    }
    // A date just after the last level's end, so that well-formed logs reach the score checks.
    game.timeDays = static_cast<double>(lastEnd + (pick & 3)) / 86400;
    const int64_t edge = levels > 0 ? ((pick & 4) ? ScoreBound::Max(levels) : ScoreBound::Min(levels)) : 0;
    game.score = edge + static_cast<int64_t>(pick >> 4) - 8;

    GameVerdict verdict = CheckGame(game);
    if (verdict.accepted != verdict.reason.empty()) std::abort();
    if (verdict.accepted && (levels == 0 || game.score < 0 || game.score < ScoreBound::Min(levels) ||
                             game.score > ScoreBound::Max(levels))) {
        std::abort();
    }
    return 0;
}
