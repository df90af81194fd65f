// ScoreLogReader: reads the text form of a tournament game's score log into its entries.
//
// Depends on nothing but the C++ library. The text is a run of items, each ended by "/". An item
// is upper-case hexadecimal without leading zeros: a move is its code alone (0 to 7F, the screen
// x of the column the falling ball was moved to); every other code has two digits (80 to FF) and
// is followed at once by its value, one to eight digits, the value's 32-bit two's complement
// ("A15/" is code A1 with value 5, "A3FFFFFFFE/" code A3 with value -2). The reader only splits
// and converts; which codes are known and in what order they may come is GameCheck's business.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One entry of a score log.
struct ScoreLogEntry {
    int32_t code = 0;
    int32_t value = -1;  // -1 for moves, which carry no value in the text

    bool operator==(const ScoreLogEntry&) const = default;
};

class ScoreLogReader {
public:
    // The codes from 80 up that carry a value.
    static constexpr int32_t kLevelStart = 0xA1;
    static constexpr int32_t kPause = 0xA3;
    static constexpr int32_t kResume = 0xA4;
    static constexpr int32_t kLevelEnd = 0xA5;
    static constexpr int32_t kSeed = 0xA6;
    // Codes below this are moves.
    static constexpr int32_t kFirstValueCode = 0x80;

    // Reads `text`; true with the entries in order, or false with `Error()` saying what is wrong
    // and where (the item's number, counted from 1).
    bool Read(std::string_view text);

    // The entries read by the last successful Read.
    const std::vector<ScoreLogEntry>& Entries() const { return m_entries; }
    // Why the last Read failed; empty after a success.
    const std::string& Error() const { return m_error; }

private:
    bool Fail(size_t item, const std::string& what);

    std::vector<ScoreLogEntry> m_entries;
    std::string m_error;
};
