// TourListCache: one cached text under a reader-writer lock.
#include "server/protocol/TourListCache.h"

#include <mutex>
#include <utility>

// Append serves the kept text only when both version and second match exactly; after a miss the
// caller builds the records and offers them to Store, which keeps the newest pair.
bool TourListCache::Append(int64_t version, int64_t nowUtc, std::string_view head, std::string* reply) const {
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    if (!m_valid || m_version != version || m_nowUtc != nowUtc) return false;
    reply->reserve(reply->size() + head.size() + m_records.size());
    reply->append(head);
    reply->append(m_records);
    return true;
}

void TourListCache::Store(int64_t version, int64_t nowUtc, std::string records) {
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    // The second outranks the version: over a kept (second 100, version 7), (101, 6) wins, while
    // (100, 7) and (99, 8) are dropped, so a slow request cannot bring back older text.
    bool later = !m_valid || nowUtc > m_nowUtc || (nowUtc == m_nowUtc && version > m_version);
    if (!later) return;
    m_valid = true;
    m_version = version;
    m_nowUtc = nowUtc;
    m_records = std::move(records);
}
