// ScoreTable: a tournament's scores, highest first, with its own copy of the tournament.
//
// Loaded from the registry, changed in memory and saved in one go (at most max records
// entries, under the names 0, 1, 2 ... of their places).
#pragma once

#include <cstdint>

#include "base/PtrArray.h"
#include "platform/Registry.h"
#include "tournament/TournamentRecord.h"

struct ScoreRecord;

class ScoreTable {
public:
    ScoreTable();
    // Frees the records without saving.
    ~ScoreTable();
    ScoreTable(const ScoreTable&) = delete;
    ScoreTable& operator=(const ScoreTable&) = delete;

    // Copies `tournament` and reads every stored score of it, whatever max records says.
    void Load(const TournamentRecord& tournament);
    // Takes ownership and puts the record above the first one whose score is lower or equal;
    // gives its index.
    int32_t Insert(ScoreRecord* record);
    // The record at `index`, or null outside 0..count-1.
    ScoreRecord* RecordAt(int32_t index) const;
    int32_t Count() const { return m_records.Count(); }
    // Writes the first min(count, max records) records under the names of their places, in
    // one transaction: kOk, or the failure, after which the stored table is as it was.
    Registry::Result Save() const;
    // Deletes the tournament's stored scores and writes its seven values again, all or nothing;
    // the records in memory stay (the caller discards the table without saving).
    Registry::Result Clear();
    // Saves first when `save` is set, then frees every record (the table is empty afterwards).
    Registry::Result Release(bool save);

    const TournamentRecord& Tournament() const { return m_tournament; }

private:
    void Free();

    TournamentRecord m_tournament;
    PtrArray<ScoreRecord*> m_records;
};
