// PasswordHasher: crypto_pwhash_str and crypto_pwhash_str_verify.
#include "server/accounts/PasswordHasher.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>

// Makes and checks argon2id hashes through libsodium, with a cap on how many run at once. The
// constructor initialises the library and hashes a random secret; that dummy hash later goes
// through the same Verify as a real one. Hash and Verify each hold a slot of one shared semaphore
// while they compute, so callers beyond the cap block until a slot is free.
bool InitSodium() {
    return sodium_init() >= 0;
}

HashCost HashCost::Interactive() {
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

HashCost HashCost::Moderate() {
    return {crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE};
}

HashCost HashCost::Minimum() {
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

std::optional<HashCost> HashCost::Named(std::string_view name) {
    if (name == "interactive") return Interactive();
    if (name == "moderate") return Moderate();
    if (name == "min") return Minimum();
    return std::nullopt;
}

PasswordHasher::PasswordHasher(HashCost cost) : m_cost(cost) {
    if (!InitSodium()) {
        std::fprintf(stderr, "ACCOUNTS: libsodium cannot be initialised\n");
        std::abort();
    }
    // A random password nobody knows: the dummy hash matches no typed password.
    unsigned char secret[32];
    randombytes_buf(secret, sizeof secret);
    // Must stay in the constructor's body: Hash uses m_slots, which is declared after m_dummyHash
    // and so would not exist yet in the initializer list.
    m_dummyHash = Hash(std::string_view(reinterpret_cast<const char*>(secret), sizeof secret));
    // sodium_memzero is used because a plain memset of a buffer that is not read again may be
    // optimised away.
    sodium_memzero(secret, sizeof secret);
}

namespace {

// Holds one of the hasher's slots for the time of one argon2id computation.
class SlotHold {
public:
    explicit SlotHold(std::counting_semaphore<PasswordHasher::kMaxAtOnce>& slots) : m_slots(slots) {
        m_slots.acquire();
    }
    // Released by the destructor, so the early return in Hash gives its slot back too.
    ~SlotHold() { m_slots.release(); }
    SlotHold(const SlotHold&) = delete;
    SlotHold& operator=(const SlotHold&) = delete;

private:
    std::counting_semaphore<PasswordHasher::kMaxAtOnce>& m_slots;
};

}  // namespace

std::string PasswordHasher::Hash(std::string_view password) const {
    SlotHold slot(m_slots);
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(), m_cost.operations, m_cost.memoryBytes) !=
        0) {
        return {};
    }
    // crypto_pwhash_str ends its output with a zero byte, so the array converts to a string of the
    // right length.
    return hash;
}

bool PasswordHasher::Verify(const std::string& hash, std::string_view password) const {
    // Counted before the slot is taken, so a verification still waiting for one is included.
    m_verifications.fetch_add(1, std::memory_order_relaxed);
    SlotHold slot(m_slots);
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void PasswordHasher::VerifyDummy(std::string_view password) const {
    (void)Verify(m_dummyHash, password);
}
