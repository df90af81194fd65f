// VerifyCache: recent successful password verifications, so that the requests of one
// synchronisation (each carries the password) cost one argon2id verification, not twenty.
//
// An entry is keyed by crypto_generichash, with a key drawn at random when the process starts,
// of the folded user name and the password; it holds the account's stored hash at the time of
// the verification (a changed password misses the cache at once) and an expiry. Neither the
// password nor an unkeyed hash of it is kept. Losing the cache costs only time.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

class VerifyCache {
public:
    // Entries live `lifetimeSeconds`; at most `capacity` are kept (the oldest half goes when
    // it is full).
    VerifyCache(int64_t lifetimeSeconds, size_t capacity);

    // True when this user and password verified against `storedHash` less than the lifetime
    // ago (as of nowUtc).
    bool Contains(std::string_view foldedName, std::string_view password, const std::string& storedHash,
                  int64_t nowUtc);
    // Remembers a successful verification.
    void Add(std::string_view foldedName, std::string_view password, const std::string& storedHash,
             int64_t nowUtc);
    size_t Size() const;

private:
    using Digest = std::array<unsigned char, 32>;
    struct DigestHash {
        size_t operator()(const Digest& digest) const;
    };
    struct Entry {
        std::string storedHash;
        int64_t expiresUtc;
    };

    Digest Key(std::string_view foldedName, std::string_view password) const;
    void Evict(int64_t nowUtc);

    int64_t m_lifetime;
    size_t m_capacity;
    std::array<unsigned char, 32> m_key;
    mutable std::mutex m_mutex;
    std::unordered_map<Digest, Entry, DigestHash> m_entries;
};
