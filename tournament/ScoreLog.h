// ScoreLog: the log of a tournament game, sent with its score.
//
// Entries are {code, value} pairs in the order they happened: moves (codes 0..127) and the
// timed events below, with times in seconds relative to the tournament's start. Rendered as
// upper-case hexadecimal: the code, for codes above 127 directly followed by the value, then
// "/" (e.g. "A15/A64D2/22/A546/").
#pragma once

#include <cstdint>

#include "base/PtrArray.h"
#include "base/WString.h"

class ScoreLog {
public:
    static constexpr int32_t kLevelStart = 0xA1;
    static constexpr int32_t kPause = 0xA3;
    static constexpr int32_t kResume = 0xA4;
    static constexpr int32_t kLevelEnd = 0xA5;
    static constexpr int32_t kSeed = 0xA6;

    struct Entry {
        int32_t code;
        int32_t value;  // -1 for moves (not rendered)
    };

    // An empty log for a tournament that started at `base`.
    explicit ScoreLog(uint32_t base);

    // For the operations taking `now`: 0 means read LocalTimeSeconds.
    // A move; `code` is the move's own value.
    void LogMove(int32_t code);
    // Level start: now - base, also kept as the level start.
    void LogLevelStart(int32_t now = 0);
    // Pause: now - base - level start.
    void LogPause(int32_t now = 0);
    // Resume: now - base - level start.
    void LogResume(int32_t now = 0);
    // Level end (also the end of the game): now - base.
    void LogLevelEnd(int32_t now = 0);
    // The random seed of the level's effects.
    void LogSeed(int32_t value);
    // The log's text form.
    WString Render() const;

    int32_t Count() const { return m_entries.Count(); }
    const Entry& EntryAt(int32_t index) const { return m_entries[index]; }
    uint32_t Base() const { return m_base; }
    uint32_t LevelStart() const { return m_levelStart; }

private:
    void Add(int32_t code, int32_t value);

    uint32_t m_base;
    uint32_t m_levelStart = 0;
    PtrArray<Entry> m_entries;
};
