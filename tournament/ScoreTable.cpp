// ScoreTable: loading, sorting, saving and clearing a tournament's stored scores.
#include "tournament/ScoreTable.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tournament/RegistryStore.h"
#include "tournament/ScoreRecord.h"
#include "tournament/TournamentList.h"

ScoreTable::ScoreTable() = default;

ScoreTable::~ScoreTable() {
    Free();
}

void ScoreTable::Free() {
    for (ScoreRecord* record : m_records) delete record;
    m_records.Clear();
}

namespace {
// The place a score was stored at, from its key name ("0" is the best); odd names go last.
uint32_t StoredPlace(const WString& name) {
    uint32_t place = 0;
    if (name.IsEmpty() || name.Length() > 9) return UINT32_MAX;
    for (size_t i = 0; i < name.Length(); ++i) {
        if (name[i] < u'0' || name[i] > u'9') return UINT32_MAX;
        place = place * 10 + static_cast<uint32_t>(name[i] - u'0');
    }
    return place;
}
}  // namespace

void ScoreTable::Load(const TournamentRecord& tournament) {
    Free();
    m_tournament = tournament;
    RegistryStore key(Registry::kCurrentUser, m_tournament.keyPath);
    // Loaded records keep their stored places among equal scores: Insert would put each one
    // above the equal ones loaded before it and so swap ties on every load, and then the rank
    // a game was stored at would name another player's record.
    std::vector<std::pair<uint32_t, ScoreRecord*>> loaded;
    WString name;
    for (int32_t index = 0; key.EnumSubkey(index, name); ++index) {
        RegistryStore entry = key.Child(name);
        ScoreRecord* record = new ScoreRecord;
        uint32_t length = 0;
        entry.ReadDword(u"SCORE_LOG_LEN", length);
        entry.ReadString(u"PLAYER_NAME", record->playerName);
        // A log longer than its stored length (or a length past all reason) stays empty.
        entry.ReadString(u"SCORE_LOG", record->log, length);
        entry.ReadDword(u"SCORE_DATE", record->date);
        entry.ReadDword(u"SCORE", record->score);
        entry.ReadBinary(u"REPLAY", record->replay, kScoreReplayMaxBytes);
        record->keyPath = entry.Path();
        loaded.emplace_back(StoredPlace(name), record);
    }
    std::stable_sort(loaded.begin(), loaded.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [place, record] : loaded) {
        int32_t index = 0;
        while (index < m_records.Count() && m_records[index]->score >= record->score) ++index;
        m_records.Insert(index, record);
    }
}

int32_t ScoreTable::Insert(ScoreRecord* record) {
    int32_t index = 0;
    while (index < m_records.Count() && m_records[index]->score > record->score) ++index;
    m_records.Insert(index, record);
    return index;
}

ScoreRecord* ScoreTable::RecordAt(int32_t index) const {
    if (index < 0 || index >= m_records.Count()) return nullptr;
    return m_records[index];
}

Registry::Result ScoreTable::Save() const {
    int32_t count = m_records.Count() < m_tournament.maxRecords ? m_records.Count() : m_tournament.maxRecords;
    RegistryStore key(Registry::kCurrentUser, m_tournament.keyPath);
    // An insert moves every lower record down a place: only the whole table at once is a table.
    Registry::Transaction transaction;
    for (int32_t i = 0; i < count; ++i) {
        const ScoreRecord* record = m_records[i];
        RegistryStore entry = key.Child(WString::FromNarrow(std::to_string(i).c_str()));
        entry.WriteString(u"PLAYER_NAME", record->playerName);
        entry.WriteDword(u"SCORE_DATE", static_cast<uint32_t>(record->date));
        entry.WriteDword(u"SCORE", record->score);
        entry.WriteDword(u"SCORE_LOG_LEN", static_cast<uint32_t>(record->log.Length()));
        entry.WriteString(u"SCORE_LOG", record->log);
        // The replay moves with its record; a place whose new record has none loses the old one.
        if (!record->replay.empty())
            entry.WriteBinary(u"REPLAY", record->replay);
        else
            entry.DeleteValue(u"REPLAY");
    }
    return transaction.Commit();
}

Registry::Result ScoreTable::Clear() {
    int32_t slash = -1;
    for (int32_t at = m_tournament.keyPath.Find(u'\\'); at >= 0;
         at = m_tournament.keyPath.Find(u'\\', at + 1))
        slash = at;
    if (slash < 0) return Registry::kInvalidParameter;  // a key path without a parent is no tournament's
    // Deleted and written again in one go: a stop between the two would lose the tournament.
    Registry::Transaction transaction;
    RegistryStore(Registry::kCurrentUser, m_tournament.keyPath).DeleteTree();
    TournamentList list;
    list.Load(m_tournament.keyPath.Left(slash));
    list.AddOrUpdate(m_tournament);
    return transaction.Commit();
}

Registry::Result ScoreTable::Release(bool save) {
    Registry::Result result = save ? Save() : Registry::kOk;
    Free();
    return result;
}
