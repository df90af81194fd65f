// Authenticator: verification, cache, lockout.
#include "server/accounts/Authenticator.h"

#include "server/accounts/PasswordHasher.h"
#include "server/accounts/VerifyCache.h"
#include "server/common/Clock.h"
#include "server/storage/NameFold.h"

Authenticator::Authenticator(Storage& storage, const PasswordHasher& hasher, VerifyCache& cache,
                             const Clock& clock, LockoutPolicy policy)
    : m_storage(storage), m_hasher(hasher), m_cache(cache), m_clock(clock), m_policy(policy) {}

std::string Authenticator::LockoutKey(std::string_view name) {
    return "user:" + FoldName(name);
}

LoginResult Authenticator::Login(std::string_view name, std::string_view password) {
    LoginResult result;
    int64_t now = m_clock.NowUtc();
    if (name.empty()) {
        m_hasher.VerifyDummy(password);
        return result;
    }
    std::string key = LockoutKey(name);
    Storage::LoginView view = m_storage.ReadLogin(std::string(name), key, now);
    if (view.lockedUntil > 0) {
        result.state = LoginState::kLocked;
        return result;
    }
    std::string folded = FoldName(name);
    std::optional<Account> account = std::move(view.account);
    bool verified = false;
    if (account) {
        verified = m_cache.Contains(folded, password, account->passwordHash, now) ||
                   m_hasher.Verify(account->passwordHash, password);
        if (verified) m_cache.Add(folded, password, account->passwordHash, now);
    } else {
        m_hasher.VerifyDummy(password);
    }
    if (!verified) {
        // The failure that reaches the count is still answered as a failure; the lock shows
        // from the next request on.
        m_storage.RecordLoginFailure(key, now, m_policy.windowSeconds, m_policy.failures,
                                     m_policy.lockSeconds);
        return result;
    }
    // The failures counted when the login began; one counted while the password was being
    // verified stays (the storage is asked only when there were any, the common case is none).
    if (view.failuresCounted) m_storage.ClearLoginFailures(key);
    if (account->adminLocked) {
        result.state = LoginState::kLocked;
        return result;
    }
    result.state = LoginState::kOk;
    result.account = std::move(account);
    return result;
}
