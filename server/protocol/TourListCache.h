// TourListCache: what follows the alias in getTourList's reply (the replays field and the
// tournament records), made once for each clock second and tournament version and shared by
// every request until either moves.
//
// The records depend only on the tournaments (which move Storage::TournamentsVersion) and on
// the clock second (the list's window, and each record's days until its start), never on the
// player; so at thousands of lists a second nearly every request copies the cached text instead
// of reading the tournaments and formatting them again. Callers read the version before the
// tournaments: a change that lands between the two is at worst cached under the old version,
// and made again by the next request, which reads the new one.
//
// Safe to use from several threads: a reader holds the lock shared while it copies, a writer
// exclusively while it swaps the text in.
#pragma once

#include <cstdint>
#include <shared_mutex>
#include <string>
#include <string_view>

class TourListCache {
public:
    // Appends `head` and the records cached for (version, nowUtc) to *reply, reserving the
    // whole length first (one allocation); false, with *reply untouched, when none are cached.
    bool Append(int64_t version, int64_t nowUtc, std::string_view head, std::string* reply) const;
    // Keeps `records` for (version, nowUtc), unless records of a later second or version are kept.
    void Store(int64_t version, int64_t nowUtc, std::string records);

private:
    mutable std::shared_mutex m_mutex;
    bool m_valid = false;
    int64_t m_version = 0;
    int64_t m_nowUtc = 0;
    std::string m_records;
};
