// ScoreLog: recording a tournament game's events and rendering them as text.
#include "tournament/ScoreLog.h"

#include <cstdio>

#include "platform/Clock.h"

namespace {

// Times are seconds held as 32-bit words; the differences wrap as such words do.
uint32_t Now(int32_t now) {
    // Zero stands for "read the clock", so it cannot be logged as a time of its own.
    return static_cast<uint32_t>(now != 0 ? now : LocalTimeSeconds());
}

int32_t Signed(uint32_t value) {
    return static_cast<int32_t>(value);
}

}  // namespace

ScoreLog::ScoreLog(uint32_t base) : m_base(base) {}

void ScoreLog::Add(int32_t code, int32_t value) {
    m_entries.Append(Entry{code, value});
}

// Render leaves out the value of codes up to 127, so -1 is only a filler.
void ScoreLog::LogMove(int32_t code) {
    Add(code, -1);
}

void ScoreLog::LogLevelStart(int32_t now) {
    // Must be logged before the level's pauses and resumes, which subtract it. With base 1000, a
    // start at 1100 keeps 100 and renders as "A164/".
    m_levelStart = Now(now) - m_base;
    Add(kLevelStart, Signed(m_levelStart));
}

void ScoreLog::LogPause(int32_t now) {
    // Counted from the level's start: continuing that example, a pause at 1130 gives 30, rendered
    // "A31E/".
    Add(kPause, Signed(Now(now) - m_base - m_levelStart));
}

void ScoreLog::LogResume(int32_t now) {
    Add(kResume, Signed(Now(now) - m_base - m_levelStart));
}

void ScoreLog::LogLevelEnd(int32_t now) {
    Add(kLevelEnd, Signed(Now(now) - m_base));
}

void ScoreLog::LogSeed(int32_t value) {
    Add(kSeed, value);
}

WString ScoreLog::Render() const {
    std::u16string text;
    // Two 32-bit words take at most 16 hexadecimal digits, plus the ending zero.
    char digits[24];
    for (const Entry& entry : m_entries) {
        int length = entry.code > 127
                         ? std::snprintf(digits, sizeof digits, "%X%X", static_cast<uint32_t>(entry.code),
                                         static_cast<uint32_t>(entry.value))
                         : std::snprintf(digits, sizeof digits, "%X", static_cast<uint32_t>(entry.code));
        for (int i = 0; i < length; ++i) text.push_back(static_cast<char16_t>(digits[i]));
        text.push_back(u'/');
    }
    return WString(text);
}
