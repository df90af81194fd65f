// ScoreLogFuzz: records arbitrary tournament games in a score log, renders it, and reads the
// text back with a small parser of the form the server reads: every entry, in order, must come
// back with its code and value, the values being the times relative to the base and the level
// start as the log defines them, and the text must hold nothing else.
// Input layout: a base (4 bytes), then entries of one byte each (below 0x80: a move with that
// code) or one byte and 4 bytes of time or seed (0xA1 level start, 0xA3 pause, 0xA4 resume,
// 0xA5 level end, 0xA6 seed; other bytes are skipped).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tournament/ScoreLog.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

uint32_t Read32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

struct Parsed {
    int32_t code;
    uint32_t value;
};

// The reference reader: "/"-ended items of upper-case hex; an item whose first two digits are
// above 0x7F is a code of two digits followed by its value of 1..8 digits, any other a move
// code of 1 or 2 digits. False for anything else.
bool Parse(const std::u16string& text, std::vector<Parsed>* out) {
    size_t start = 0;
    while (start < text.size()) {
        const size_t slash = text.find(u'/', start);
        if (slash == std::u16string::npos) return false;
        const size_t length = slash - start;
        uint64_t number = 0;
        for (size_t i = start; i < slash; ++i) {
            const int digit = HexDigit(text[i]);
            if (digit < 0) return false;
            number = number * 16 + static_cast<uint32_t>(digit);
            if (i == start + 1 && number > 0x7F) break;
        }
        if (length >= 2 && number > 0x7F) {
            if (length < 3 || length > 10) return false;
            uint64_t value = 0;
            for (size_t i = start + 2; i < slash; ++i) {
                const int digit = HexDigit(text[i]);
                if (digit < 0) return false;
                value = value * 16 + static_cast<uint32_t>(digit);
            }
            out->push_back({static_cast<int32_t>(number), static_cast<uint32_t>(value)});
        } else {
            if (length < 1 || length > 2) return false;
            out->push_back({static_cast<int32_t>(number), 0});
        }
        start = slash + 1;
    }
    return true;
}

// A time the log must not replace with the clock's (0 means "now").
int32_t Time(uint32_t raw) {
    return raw == 0 ? 1 : static_cast<int32_t>(raw);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint32_t base = Read32(data);
    ScoreLog log(base);
    std::vector<Parsed> expected;
    uint32_t levelStart = 0;
    size_t pos = 4;
    while (pos < size && expected.size() < 4096) {
        const uint8_t code = data[pos++];
        if (code < 0x80) {
            log.LogMove(code);
            expected.push_back({code, 0});
            continue;
        }
        if (size - pos < 4) break;
        const int32_t value = Time(Read32(data + pos));
        pos += 4;
        const uint32_t now = static_cast<uint32_t>(value);
        switch (code) {
            case ScoreLog::kLevelStart:
                log.LogLevelStart(value);
                levelStart = now - base;
                expected.push_back({code, levelStart});
                break;
            case ScoreLog::kPause:
                log.LogPause(value);
                expected.push_back({code, now - base - levelStart});
                break;
            case ScoreLog::kResume:
                log.LogResume(value);
                expected.push_back({code, now - base - levelStart});
                break;
            case ScoreLog::kLevelEnd:
                log.LogLevelEnd(value);
                expected.push_back({code, now - base});
                break;
            case ScoreLog::kSeed:
                log.LogSeed(value);
                expected.push_back({code, now});
                break;
            default:
                break;
        }
    }
    Check(log.Count() == static_cast<int32_t>(expected.size()));
    const WString rendered = log.Render();
    const std::u16string text(rendered.c_str(), rendered.Length());
    std::vector<Parsed> parsed;
    Check(Parse(text, &parsed));
    Check(parsed.size() == expected.size());
    for (size_t i = 0; i < parsed.size(); ++i) {
        Check(parsed[i].code == expected[i].code);
        Check(parsed[i].value == expected[i].value);
    }
    return 0;
}
