// Authenticator: the login check of every protocol request, with the lockout.
//
// An unknown user and a wrong password give the same answer in the same time (an unknown user
// is verified against a dummy hash). Failures are counted per folded user name in the storage
// (so several server processes share them), for unknown names as well, so that the lockout
// does not tell which names exist: `failures` failures within `window` lock the name for
// `lock`; while locked every request answers "locked" without a verification. A successful
// login clears the failures. An admin lock holds until lifted, but is told only to a caller who
// gave the right password.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/storage/Storage.h"

class Clock;
class PasswordHasher;
class VerifyCache;

struct LockoutPolicy {
    static constexpr int kDefaultFailures = 5;
    static constexpr int64_t kDefaultWindowSeconds = 10 * 60;
    static constexpr int64_t kDefaultLockSeconds = 15 * 60;

    int failures = kDefaultFailures;
    int64_t windowSeconds = kDefaultWindowSeconds;
    int64_t lockSeconds = kDefaultLockSeconds;
};

enum class LoginState { kOk, kFailed, kLocked };

struct LoginResult {
    LoginState state = LoginState::kFailed;
    std::optional<Account> account;  // set when kOk
};

class Authenticator {
public:
    Authenticator(Storage& storage, const PasswordHasher& hasher, VerifyCache& cache, const Clock& clock,
                  LockoutPolicy policy);

    // Checks a user name and password as the client sent them.
    LoginResult Login(std::string_view name, std::string_view password);

    // The storage key under which the failures of a user name are counted.
    static std::string LockoutKey(std::string_view name);

private:
    Storage& m_storage;
    const PasswordHasher& m_hasher;
    VerifyCache& m_cache;
    const Clock& m_clock;
    LockoutPolicy m_policy;
};
