// VerifyCache: keyed digests of recent verifications.
#include "server/accounts/VerifyCache.h"

#include <sodium.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "server/accounts/PasswordHasher.h"

// Remembers successful verifications under a digest of name and password, keyed with random bytes
// drawn here. Contains and Add compute the digest before taking the mutex, so only the map work is
// serialised. An entry counts only while it is unexpired and its stored hash equals the caller's.
// A capacity of 0 becomes 1, so Evict, called on a full map, finds at least one entry.
VerifyCache::VerifyCache(int64_t lifetimeSeconds, size_t capacity)
    : m_lifetime(lifetimeSeconds), m_capacity(capacity == 0 ? 1 : capacity) {
    InitSodium();
    randombytes_buf(m_key.data(), m_key.size());
}

size_t VerifyCache::DigestHash::operator()(const Digest& digest) const {
    size_t value;
    // The digest's bytes are already evenly spread, so its first ones serve as the hash; memcpy
    // avoids a misaligned read.
    std::memcpy(&value, digest.data(), sizeof value);
    return value;
}

VerifyCache::Digest VerifyCache::Key(std::string_view foldedName, std::string_view password) const {
    // Length-prefixed, so that no name/password split can collide with another.
    crypto_generichash_state state;
    crypto_generichash_init(&state, m_key.data(), m_key.size(), 32);
    // The length tells "ab" with "c" from "a" with "bc": the joined bytes are equal, but the
    // prefixes are 2 and 1.
    uint64_t nameLength = foldedName.size();
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(&nameLength), sizeof nameLength);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(foldedName.data()),
                              foldedName.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(password.data()),
                              password.size());
    Digest digest;
    crypto_generichash_final(&state, digest.data(), digest.size());
    return digest;
}

bool VerifyCache::Contains(std::string_view foldedName, std::string_view password,
                           const std::string& storedHash, int64_t nowUtc) {
    // A lifetime of zero or less turns the cache off, here and in Add.
    if (m_lifetime <= 0) return false;
    Digest key = Key(foldedName, password);
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_entries.find(key);
    if (found == m_entries.end()) return false;
    // An entry added at 1000 with a lifetime of 60 still hits at 1059 and misses at 1060.
    if (found->second.expiresUtc <= nowUtc || found->second.storedHash != storedHash) {
        m_entries.erase(found);
        return false;
    }
    return true;
}

void VerifyCache::Add(std::string_view foldedName, std::string_view password, const std::string& storedHash,
                      int64_t nowUtc) {
    if (m_lifetime <= 0) return;
    Digest key = Key(foldedName, password);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_entries.size() >= m_capacity) Evict(nowUtc);
    m_entries[key] = Entry{storedHash, nowUtc + m_lifetime};
}

// The caller must hold m_mutex, which is not recursive.
void VerifyCache::Evict(int64_t nowUtc) {
    // Expired entries first; when that frees too little, those that expire soonest.
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        it = it->second.expiresUtc <= nowUtc ? m_entries.erase(it) : std::next(it);
    }
    if (m_entries.size() < m_capacity) return;
    std::vector<int64_t> expiries;
    for (const auto& [key, entry] : m_entries) expiries.push_back(entry.expiresUtc);
    const auto middle = expiries.begin() + static_cast<std::ptrdiff_t>(expiries.size() / 2);
    std::nth_element(expiries.begin(), middle, expiries.end());
    // With expiries 10, 20, 30 and 40 the cut is 30, so three entries go and 40 stays. Entries
    // that share the cut go together. The cut is one of the expiries, so at least one entry goes
    // and Add has room.
    int64_t cut = expiries[expiries.size() / 2];
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        it = it->second.expiresUtc <= cut ? m_entries.erase(it) : std::next(it);
    }
}

size_t VerifyCache::Size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}
