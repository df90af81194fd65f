// TournamentList: the tournaments below a "Tournaments" key, built fresh from the registry.
//
// A list is loaded, used and discarded; every change is written the moment it is made, and
// discarding writes nothing.
#pragma once

#include <cstdint>

#include "base/PtrArray.h"
#include "base/WString.h"
#include "platform/Registry.h"

struct TournamentRecord;

class TournamentList {
public:
    TournamentList();
    ~TournamentList();
    TournamentList(const TournamentList&) = delete;
    TournamentList& operator=(const TournamentList&) = delete;

    // Reads every tournament below `basePath` in enumeration order; a missing key gives an
    // empty list. Replaces what the list held.
    void Load(const WString& basePath);
    // The first record with that id, or null.
    TournamentRecord* FindById(uint32_t id) const;
    // Copies `record` into the entry with its id (appending one when there is none), sets the
    // entry's key path to base path + "\" + id and writes its seven values. The caller keeps
    // `record`. Gives the list's entry.
    TournamentRecord* AddOrUpdate(const TournamentRecord& record);
    // Deletes the tournament's key tree (all or nothing) and drops the entry; an index outside
    // does nothing.
    void RemoveAt(int32_t index);
    // What the last AddOrUpdate's write gave: kOk, or the failure (nothing of it was kept).
    Registry::Result LastWrite() const { return m_lastWrite; }

    int32_t Count() const { return m_records.Count(); }
    // The record at `index`, or null outside 0..count-1.
    TournamentRecord* RecordAt(int32_t index) const;
    const WString& BasePath() const { return m_basePath; }

private:
    void Free();

    WString m_basePath;
    PtrArray<TournamentRecord*> m_records;
    Registry::Result m_lastWrite = Registry::kOk;
};
