// TournamentList: reading, adding and removing the tournaments below a "Tournaments" key.
#include "tournament/TournamentList.h"

#include <string>

#include "tournament/RegistryStore.h"
#include "tournament/TournamentRecord.h"

// Keeps tournaments in memory as heap records owned by the list and writes each change to the
// registry as it is made. Load fills the list from the subkeys of a base path, and AddOrUpdate
// builds key paths from that same path, so Load has to come first. Pointers given out by FindById,
// RecordAt and AddOrUpdate still belong to the list and end with the next Load, the removal of
// that entry or the destructor.
TournamentList::TournamentList() = default;

TournamentList::~TournamentList() {
    Free();
}

void TournamentList::Free() {
    for (TournamentRecord* record : m_records) delete record;
    // Emptied after the deletes, because Load goes on appending to the same array and must not
    // find freed pointers in it.
    m_records.Clear();
}

void TournamentList::Load(const WString& basePath) {
    Free();
    m_basePath = basePath;
    RegistryStore base(Registry::kCurrentUser, basePath);
    WString name;
    for (int32_t index = 0; base.EnumSubkey(index, name); ++index) {
        TournamentRecord* record = new TournamentRecord;
        RegistryStore key = base.Child(name);
        // Taken from the enumerated name, not from the stored id, so RemoveAt later deletes
        // exactly the key that was read.
        record->keyPath = key.Path();
        key.ReadString(u"TOURNAMENT_PLAYER", record->player);
        key.ReadString(u"TOURNAMENT_TITLE", record->title);
        key.ReadDword(u"TOURNAMENT_START_DATE", record->start);
        key.ReadDword(u"TOURNAMENT_END_DATE", record->end);
        key.ReadDword(u"TOURNAMENT_ID", record->id);
        key.ReadDword(u"TOURNAMENT_SEED", record->seed);
        key.ReadDword(u"TOURNAMENT_MAX_RECORDS", record->maxRecords);
        m_records.Append(record);
    }
}

TournamentRecord* TournamentList::FindById(uint32_t id) const {
    for (TournamentRecord* record : m_records)
        if (record->id == id) return record;
    return nullptr;
}

TournamentRecord* TournamentList::AddOrUpdate(const TournamentRecord& record) {
    TournamentRecord* entry = FindById(record.id);
    if (!entry) {
        entry = new TournamentRecord;
        m_records.Append(entry);
    }
    *entry = record;
    // The id in unsigned decimal: ids above 2^31 must not turn into negative key names.
    entry->keyPath = m_basePath + WString(u"\\") + WString::FromNarrow(std::to_string(record.id).c_str());
    RegistryStore key(Registry::kCurrentUser, entry->keyPath);
    // The seven values are one tournament: kept all together or not at all.
    Registry::Transaction transaction;
    key.WriteString(u"TOURNAMENT_PLAYER", entry->player);
    key.WriteString(u"TOURNAMENT_TITLE", entry->title);
    key.WriteDword(u"TOURNAMENT_START_DATE", static_cast<uint32_t>(entry->start));
    key.WriteDword(u"TOURNAMENT_END_DATE", static_cast<uint32_t>(entry->end));
    key.WriteDword(u"TOURNAMENT_ID", entry->id);
    key.WriteDword(u"TOURNAMENT_SEED", entry->seed);
    key.WriteDword(u"TOURNAMENT_MAX_RECORDS", static_cast<uint32_t>(entry->maxRecords));
    // The entry in memory keeps the new values even when the commit fails; until the next Load,
    // only LastWrite tells that the registry differs.
    m_lastWrite = transaction.Commit();
    return entry;
}

void TournamentList::RemoveAt(int32_t index) {
    if (index < 0 || index >= m_records.Count()) return;
    TournamentRecord* record = m_records[index];
    // The path lives in the record, so the key is deleted before the record is freed.
    RegistryStore(Registry::kCurrentUser, record->keyPath).DeleteTree();
    delete record;
    m_records.RemoveAt(index);
}

TournamentRecord* TournamentList::RecordAt(int32_t index) const {
    if (index < 0 || index >= m_records.Count()) return nullptr;
    return m_records[index];
}
