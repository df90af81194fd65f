// Authenticator: verification, cache, the attempts counted before verifying, the lockouts.
#include "server/accounts/Authenticator.h"

#include <sodium.h>

#include <cstdio>

#include "server/accounts/PasswordHasher.h"
#include "server/accounts/UnwrittenFailures.h"
#include "server/accounts/VerifyCache.h"
#include "server/common/Clock.h"
#include "server/storage/NameFold.h"

namespace {

// The keys an attempt reads, in this order.
enum KeyIndex : size_t { kPair = 0, kAddress = 1, kStranger = 2 };

// A random id that names the failure rows of one attempt.
int64_t NewAttemptId() {
    // The sign bit is masked off so that the id is a positive int64_t, and zero is drawn again
    // because Succeeded takes an attempt id of 0 to mean that no attempt was counted.
    uint64_t id = 0;
    while ((id & INT64_MAX) == 0) randombytes_buf(&id, sizeof id);
    return static_cast<int64_t>(id & INT64_MAX);
}

// The prefix differs from AddressKey's, so sign-ups and login failures of one address are counted
// apart.
std::string SignupKey(std::string_view address) {
    return "signup:" + std::string(address);
}

// The defaults name no lock. With kLocked they stand for an admin lock: no scope and a time of 0.
LoginResult Answer(LoginState state, LockScope scope = LockScope::kNone, int64_t until = 0) {
    LoginResult result;
    result.state = state;
    result.scope = scope;
    result.lockedUntil = until;
    return result;
}

}  // namespace

// The storage, hasher, cache and clock are held by reference and must outlive this object; the
// policy is copied.
Authenticator::Authenticator(Storage& storage, const PasswordHasher& hasher, VerifyCache& cache,
                             const Clock& clock, LockoutPolicy policy)
    : m_storage(storage),
      m_hasher(hasher),
      m_cache(cache),
      m_clock(clock),
      m_policy(policy),
      m_unwritten(std::make_unique<UnwrittenFailures>()) {}

// Defined here because unique_ptr needs the complete UnwrittenFailures to delete it, and the
// header only declares that class.
Authenticator::~Authenticator() = default;

std::string Authenticator::LockoutKey(std::string_view name) {
    return "user:" + FoldName(name);
}

std::string Authenticator::PairKey(std::string_view name, std::string_view address) {
    // No address holds a line break, so the name's pairs share the prefix "user:NAME\n".
    return LockoutKey(name) + "\n" + std::string(address);
}

std::string Authenticator::AddressKey(std::string_view address) {
    return "addr:" + std::string(address);
}

// Two calls, because the strangers' key has no line break and the pair keys do. The break also
// ends the prefix: without it, unlocking "ann" would clear the pairs of "anna" too.
void Authenticator::Unlock(Storage& storage, std::string_view name) {
    storage.ClearLockout(LockoutKey(name));
    storage.ClearLockoutsWithPrefix(LockoutKey(name) + "\n");
}

void Authenticator::UnlockAddress(Storage& storage, std::string_view address) {
    storage.ClearLockout(AddressKey(address));
    storage.ClearLockout(SignupKey(address));
}

// Locks are read first, then the cache is asked, and only a miss leads to Verify. The call on the
// hashing lane runs all of this again from the top, so it sees locks made since the serving lane
// gave up.
LoginResult Authenticator::Login(std::string_view name, std::string_view password, std::string_view address,
                                 LoginLane lane) {
    int64_t now = m_clock.NowUtc();
    // The order must match KeyIndex, which indexes view.lockedUntil below. The pair must stay
    // first: Succeeded takes failuresOfFirstKey to be the pair's.
    std::vector<std::string> keys = {PairKey(name, address), AddressKey(address), LockoutKey(name)};
    // Failures the storage could not take yet come first (the locks they make are then read):
    // until they are written, no attempt of their keys is answered by its password.
    if (!m_unwritten->Empty() && !WriteUnwritten(keys)) return Answer(LoginState::kUnavailable);
    Storage::AttemptView view = m_storage.ReadAttempt(std::string(name), keys, std::string(address), now);
    // The address's and the strangers' locks keep out only addresses the player never used.
    bool stranger = !view.knownAddress;
    // The pair's lock holds for known addresses as well, and it is looked at before the cache, so
    // even a cached right password is answered as locked.
    if (view.lockedUntil[kPair] > 0)
        return Answer(LoginState::kLocked, LockScope::kName, view.lockedUntil[kPair]);
    if (stranger && view.lockedUntil[kAddress] > 0)
        return Answer(LoginState::kLocked, LockScope::kAddress, view.lockedUntil[kAddress]);
    if (stranger && view.lockedUntil[kStranger] > 0)
        return Answer(LoginState::kLocked, LockScope::kName, view.lockedUntil[kStranger]);
    std::string folded = FoldName(name);
    if (view.account && m_cache.Contains(folded, password, view.account->passwordHash, now)) {
        // The id 0 says that nothing was counted for this login. The call comes before the account
        // is moved into the result, since Succeeded may read its id.
        Succeeded(name, address, view, 0);
        if (view.account->adminLocked) return Answer(LoginState::kLocked);
        LoginResult result = Answer(LoginState::kOk);
        result.account = std::move(view.account);
        result.tournamentsVersion = view.tournamentsVersion;
        return result;
    }
    // Returned before an attempt is begun, so a login that goes through both lanes is counted
    // once.
    if (lane == LoginLane::kServing) return Answer(LoginState::kNeedsHashing);
    return Verify(name, password, address, view, stranger);
}

// BeginAttempt either refuses, and then no password is checked, or counts the attempt; FailAttempt
// or Succeeded then closes it under the same id. The view is not const because its account is
// moved into the result.
LoginResult Authenticator::Verify(std::string_view name, std::string_view password, std::string_view address,
                                  Storage::AttemptView& view, bool stranger) {
    int64_t now = m_clock.NowUtc();
    std::vector<Storage::AttemptLimit> limits = {
        {PairKey(name, address), m_policy.failures, m_policy.windowSeconds, m_policy.lockSeconds}};
    // A known address is held to the pair's limit alone, so its player's typing errors use up
    // nothing of the address's or the strangers' counts. With the default policy a stranger meets
    // three limits: 5 for the pair, 20 for the address, 25 for the name.
    if (stranger) {
        limits.push_back({AddressKey(address), m_policy.addressFailures, m_policy.addressWindowSeconds,
                          m_policy.addressLockSeconds});
        limits.push_back({LockoutKey(name), m_policy.strangerFailures, m_policy.strangerWindowSeconds,
                          m_policy.strangerLockSeconds});
    }
    // Kept as a lambda so that the hashing runs only once the attempt is counted, in the storage
    // or in memory.
    auto check = [&] {
        if (view.account) return m_hasher.Verify(view.account->passwordHash, password);
        m_hasher.VerifyDummy(password);
        return false;
    };

    int64_t attemptId = NewAttemptId();
    Storage::AttemptRefusal refusal;
    try {
        refusal = m_storage.BeginAttempt(attemptId, limits, now);
    } catch (const StorageError& failure) {
        // Counted in memory instead, and answered alike whatever the password.
        std::fprintf(stderr, "ACCOUNTS: a login attempt is counted in memory (%s)\n", failure.what());
        // When Begin refuses, the password is not verified at all. Otherwise the result of the
        // check decides only whether the attempt stays in memory as a failure.
        if (m_unwritten->Begin(attemptId, limits, now)) {
            if (check()) {
                m_unwritten->Pass(attemptId);
            } else {
                m_unwritten->Fail(attemptId);
            }
        }
        return Answer(LoginState::kUnavailable);
    }
    if (refusal.untilUtc > 0) {
        // refusal.limit is a position in `limits`, which is filled in KeyIndex order: 1 is the
        // address, while 0 (the pair) and 2 (the strangers) both lock the name.
        LockScope scope = refusal.limit == kAddress ? LockScope::kAddress : LockScope::kName;
        return Answer(LoginState::kLocked, scope, refusal.untilUtc);
    }
    if (!check()) {
        // The failure that reaches a limit is still answered as a failure; the lock shows from
        // the next request on.
        m_storage.FailAttempt(attemptId, limits, now);
        return Answer(LoginState::kFailed);
    }
    // Done before the admin lock is looked at, so a right password for an admin-locked account
    // does not stay counted as a failure.
    Succeeded(name, address, view, attemptId);
    m_cache.Add(FoldName(name), password, view.account->passwordHash, now);
    if (view.account->adminLocked) return Answer(LoginState::kLocked);
    LoginResult result = Answer(LoginState::kOk);
    result.account = std::move(view.account);
    result.tournamentsVersion = view.tournamentsVersion;
    return result;
}

// The view must hold an account, as its id is read for a new address; both callers come here only
// after the password matched that account.
void Authenticator::Succeeded(std::string_view name, std::string_view address,
                              const Storage::AttemptView& view, int64_t attemptId) {
    std::string pair = PairKey(name, address);
    if (attemptId != 0) {
        m_storage.PassAttempt(attemptId, {pair});
    } else if (view.failuresOfFirstKey) {
        // Cleared only when the read found failures, so a cached login from a known address with
        // none writes nothing here.
        m_storage.ClearLoginFailures(pair);
    }
    if (!view.knownAddress)
        m_storage.RememberAddress(view.account->id, std::string(address), m_clock.NowUtc());
}

// Tries every waiting failure, whichever keys it has, but the result concerns `keys` alone: true
// when no failure of theirs is still held, even if others could not be written.
bool Authenticator::WriteUnwritten(const std::vector<std::string>& keys) {
    std::vector<UnwrittenFailures::Failure> failures = m_unwritten->TakeFailures();
    std::vector<int64_t> taken, written;
    int64_t now = m_clock.NowUtc();
    bool working = true;
    for (const UnwrittenFailures::Failure& failure : failures) {
        // Listed before any write is tried, so that Settle also puts back the failures skipped
        // after an error.
        taken.push_back(failure.attemptId);
        // A failure past the horizon is listed as written without going to the storage, which
        // drops it from memory even while the storage is down.
        if (failure.atUtc <= now - Storage::kFailureHorizonSeconds) {
            written.push_back(failure.attemptId);
            continue;
        }
        if (!working) continue;
        try {
            // Counted at the time it happened; a key locked or full since then needs it no more.
            if (m_storage.BeginAttempt(failure.attemptId, failure.limits, failure.atUtc).untilUtc == 0) {
                m_storage.FailAttempt(failure.attemptId, failure.limits, failure.atUtc);
            }
            written.push_back(failure.attemptId);
        } catch (const StorageError&) {
            // One error ends the writing for this call; the remaining failures are in `taken` but
            // not in `written`, so they wait for a later login.
            working = false;
        }
    }
    m_unwritten->Settle(taken, written);
    return !m_unwritten->Holds(keys);
}

// No PassAttempt or FailAttempt follows, so a sign-up let through stays counted. The lock time is
// 0: the window alone limits, by default 10 sign-ups an hour.
int64_t Authenticator::CountSignup(std::string_view address) {
    std::vector<Storage::AttemptLimit> limits = {
        {SignupKey(address), m_policy.signups, m_policy.signupWindowSeconds, 0}};
    return m_storage.BeginAttempt(NewAttemptId(), limits, m_clock.NowUtc()).untilUtc;
}
