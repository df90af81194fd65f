// Authenticator: the login check of every protocol request and web log-in, with the lockouts.
//
// An unknown user and a wrong password give the same answer in the same time (an unknown user
// is verified against a dummy hash). Every attempt that needs a verification is counted as a
// failure in the storage before the password is verified (so several server processes share
// the counts, and however many attempts arrive at once no more than a limit are verified),
// and the count is taken back when the password was right. It is counted under three keys:
//   - the name from this address: `failures` within `window` lock this pair for `lock`;
//   - the address, whatever the name: `addressFailures` lock the address for every name it
//     has never logged in as;
//   - the name from every address it has never logged in from: `strangerFailures` lock the
//     name for those addresses, never for one the player has logged in from before.
// So a stranger's guesses lock the stranger out, not the player. Unknown names are counted
// alike, so the lockout does not tell which names exist. While locked every request answers
// "locked" without a verification. A successful login forgets the pair's failures. An admin
// lock holds until lifted, but is told only to a caller who gave the right password.
//
// When the storage cannot take a failure (a full disk, a lost database), the attempt is
// counted in memory instead and answered "unavailable" whatever the password, and so is
// every later attempt of its keys until the storage has taken the failures kept in memory: a
// reply never tells a right password from a wrong one without the guess being counted.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/storage/Storage.h"

class Clock;
class PasswordHasher;
class UnwrittenFailures;
class VerifyCache;

struct LockoutPolicy {
    static constexpr int kDefaultFailures = 5;
    static constexpr int64_t kDefaultWindowSeconds = 10 * 60;
    static constexpr int64_t kDefaultLockSeconds = 15 * 60;
    static constexpr int kDefaultStrangerFailures = 25;
    static constexpr int64_t kDefaultStrangerWindowSeconds = 60 * 60;
    static constexpr int64_t kDefaultStrangerLockSeconds = 60 * 60;
    static constexpr int kDefaultAddressFailures = 20;
    static constexpr int64_t kDefaultAddressWindowSeconds = 10 * 60;
    static constexpr int64_t kDefaultAddressLockSeconds = 15 * 60;
    static constexpr int kDefaultSignups = 10;
    static constexpr int64_t kDefaultSignupWindowSeconds = 60 * 60;

    // One name from one address.
    int failures = kDefaultFailures;
    int64_t windowSeconds = kDefaultWindowSeconds;
    int64_t lockSeconds = kDefaultLockSeconds;
    // One name from all the addresses it has never logged in from.
    int strangerFailures = kDefaultStrangerFailures;
    int64_t strangerWindowSeconds = kDefaultStrangerWindowSeconds;
    int64_t strangerLockSeconds = kDefaultStrangerLockSeconds;
    // One address, whatever the names (the game's protocol and the web log-in alike).
    int addressFailures = kDefaultAddressFailures;
    int64_t addressWindowSeconds = kDefaultAddressWindowSeconds;
    int64_t addressLockSeconds = kDefaultAddressLockSeconds;
    // New accounts from one address within the window.
    int signups = kDefaultSignups;
    int64_t signupWindowSeconds = kDefaultSignupWindowSeconds;
};

enum class LoginState {
    kOk,
    kFailed,
    kLocked,
    kUnavailable,   // the storage cannot count the attempt: answered alike, right or wrong
    kNeedsHashing,  // only on the serving lane: ask again on the hashing lane
};

// Which lock refused a login.
enum class LockScope { kNone, kName, kAddress };

// Where a login runs: the serving threads must never wait for argon2id, the hashing lane may.
enum class LoginLane { kServing, kHashing };

struct LoginResult {
    LoginState state = LoginState::kFailed;
    std::optional<Account> account;  // set when kOk
    LockScope scope = LockScope::kNone;
    int64_t lockedUntil = 0;  // when kLocked by a lockout (0 for an admin lock)
    // Storage::TournamentsVersion as the login's own read found it (when kOk).
    int64_t tournamentsVersion = 0;
};

class Authenticator {
public:
    Authenticator(Storage& storage, const PasswordHasher& hasher, VerifyCache& cache, const Clock& clock,
                  LockoutPolicy policy);
    ~Authenticator();

    // Checks a user name and password as the client at `address` sent them.
    LoginResult Login(std::string_view name, std::string_view password, std::string_view address,
                      LoginLane lane);
    // Counts one sign-up from the address; 0 when it may go ahead, otherwise the time until
    // which the address may not sign up again (its window is full).
    int64_t CountSignup(std::string_view address);
    const LockoutPolicy& Policy() const { return m_policy; }

    // The storage key of a name's failures from addresses it never logged in from.
    static std::string LockoutKey(std::string_view name);
    // The storage key of a name's failures from one address.
    static std::string PairKey(std::string_view name, std::string_view address);
    // The storage key of an address's failures, whatever the name.
    static std::string AddressKey(std::string_view address);
    // Ends every lockout of the name (the admin's unlock).
    static void Unlock(Storage& storage, std::string_view name);
    // Ends the address's lockout and forgets its failures and sign-ups (the admin's
    // unlock-address); `address` in TrustedProxies::Canonical form.
    static void UnlockAddress(Storage& storage, std::string_view address);

private:
    LoginResult Verify(std::string_view name, std::string_view password, std::string_view address,
                       Storage::AttemptView& view, bool stranger);
    void Succeeded(std::string_view name, std::string_view address, const Storage::AttemptView& view,
                   int64_t attemptId);
    bool WriteUnwritten(const std::vector<std::string>& keys);

    Storage& m_storage;
    const PasswordHasher& m_hasher;
    VerifyCache& m_cache;
    const Clock& m_clock;
    LockoutPolicy m_policy;
    std::unique_ptr<UnwrittenFailures> m_unwritten;
};
