// PasswordHasher: argon2id password hashes through libsodium.
//
// Hashes are libsodium's self-describing strings ($argon2id$v=19$m=...,t=...,p=1$salt$hash),
// so a hash made with other costs still verifies. The costs of new hashes are a setting:
// "interactive" (libsodium's interactive limits, 64 MiB; the default), "moderate" (256 MiB),
// or "min" (the smallest, for tests only).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>

struct HashCost {
    uint64_t operations = 0;
    size_t memoryBytes = 0;

    static HashCost Interactive();
    static HashCost Moderate();
    static HashCost Minimum();
    // "interactive", "moderate" or "min"; none for another name.
    static std::optional<HashCost> Named(std::string_view name);
};

class PasswordHasher {
public:
    // How many hashes or verifications run at once: each takes the cost's memory (64 MiB at
    // "interactive"), so a burst of logins cannot take the machine's memory; the others wait.
    static constexpr int kMaxAtOnce = 8;

    // Initialises libsodium (once per process); makes the dummy hash with the same costs.
    explicit PasswordHasher(HashCost cost);

    // A new hash of the password; empty when libsodium could not make one (out of memory).
    std::string Hash(std::string_view password) const;
    // True when the password matches the hash.
    bool Verify(const std::string& hash, std::string_view password) const;
    // Spends the time of one verification against a hash no password matches, so that an
    // unknown user is answered in the time a known one is.
    void VerifyDummy(std::string_view password) const;
    // The verifications run so far (real and dummy alike): what a login cost, for tests.
    uint64_t Verifications() const { return m_verifications.load(std::memory_order_relaxed); }
    // The hash unknown users are verified against; it carries the costs of new hashes.
    const std::string& DummyHash() const { return m_dummyHash; }

private:
    HashCost m_cost;
    std::string m_dummyHash;
    mutable std::counting_semaphore<kMaxAtOnce> m_slots{kMaxAtOnce};
    mutable std::atomic<uint64_t> m_verifications{0};
};

// Initialises libsodium; false when it cannot be used (no random source).
bool InitSodium();
