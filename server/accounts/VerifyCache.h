// VerifyCache: recent successful password verifications, so that a player's requests cost one
// argon2id verification a lifetime (a day by default, `serve --verify-cache`), not one each.
//
// An entry is keyed by crypto_generichash, with a key drawn at random when the process starts,
// of the folded user name and the password; it holds the account's stored hash at the time of
// the verification and an expiry. Neither the password nor an unkeyed hash of it is kept, so a
// long lifetime hands nothing to a reader of the process's memory that a short one would not.
// It is safe to keep entries for a day because a hit is asked only with the account's stored
// hash as the storage holds it now: a changed password (on any server process, or by the
// admin) misses at once and drops the entry, a removed account has no stored hash to ask with,
// and the lockouts and the admin lock are checked by Authenticator on every request, hit or
// not. Only a right password is ever added, so a guess gains nothing from the cache. Losing the
// cache (a restart) costs only time. About 200 bytes an entry: the default capacity of 100,000
// is some 20 MB.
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
