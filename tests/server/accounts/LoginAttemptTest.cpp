// The Authenticator's counts, called directly with addresses of our choosing and the test
// clock: a stranger's guesses lock the stranger out (the name from that address, then the name
// for every address it never logged in from), an address's failures across names lock the
// address for names it never logged in as, and the serving lane never verifies a password.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "server/accounts/Authenticator.h"
#include "server/accounts/PasswordHasher.h"
#include "server/accounts/VerifyCache.h"
#include "server/common/Clock.h"
#include "tests/server/support/ServerHarness.h"
#include "tests/server/support/StorageEngines.h"

namespace {

constexpr const char* kPlayersAddress = "10.0.0.1";
constexpr const char* kPassword = "bob-password";

class LoginAttemptTest : public ::testing::TestWithParam<StorageEngine> {
protected:
    void SetUp() override {
        dir = MakeTempDir("login-attempt");
        storage = GetParam().open(dir);
        if (!storage) GTEST_SKIP() << GetParam().name << " cannot run here: " << GetParam().unavailable();
        Account account;
        account.name = "bob";
        account.alias = "Bob";
        account.passwordHash = hasher.Hash(kPassword);
        ASSERT_EQ(storage->CreateAccount(account, &bobId), CreateResult::kCreated);
        logins = std::make_unique<Authenticator>(*storage, hasher, cache, clock, LockoutPolicy{});
    }
    void TearDown() override {
        logins.reset();
        storage.reset();
        std::filesystem::remove_all(dir);
    }
    LoginResult Try(const std::string& name, const std::string& password, const std::string& address,
                    LoginLane lane = LoginLane::kHashing) {
        return logins->Login(name, password, address, lane);
    }
    std::string From(int i) { return "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250); }

    std::filesystem::path dir;
    std::unique_ptr<Storage> storage;
    PasswordHasher hasher{HashCost::Minimum()};
    VerifyCache cache{0, 16};  // off: every login here is a verification
    ManualClock clock{kTestEpoch};
    std::unique_ptr<Authenticator> logins;
    int64_t bobId = 0;
};

TEST_P(LoginAttemptTest, AStrangersGuessesLockTheStrangerNotThePlayer) {
    ASSERT_EQ(Try("bob", kPassword, kPlayersAddress).state, LoginState::kOk);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Try("bob", "guess", "10.0.0.66").state, LoginState::kFailed);
    LoginResult stranger = Try("bob", kPassword, "10.0.0.66");
    EXPECT_EQ(stranger.state, LoginState::kLocked);
    EXPECT_EQ(stranger.scope, LockScope::kName);
    EXPECT_EQ(stranger.lockedUntil, kTestEpoch + LockoutPolicy::kDefaultLockSeconds);
    EXPECT_EQ(Try("bob", kPassword, kPlayersAddress).state, LoginState::kOk);
    // A new address of the player's is not held by one stranger's lock.
    EXPECT_EQ(Try("bob", kPassword, "10.0.0.7").state, LoginState::kOk);

    // Many strangers (five guesses each) lock the name for every address it never logged in
    // from, and for those only.
    int guesses = 5;  // the first stranger's
    for (int a = 0; guesses < LockoutPolicy::kDefaultStrangerFailures; ++a) {
        for (int i = 0; i < 5 && guesses < LockoutPolicy::kDefaultStrangerFailures; ++i, ++guesses) {
            ASSERT_EQ(Try("bob", "guess", From(a)).state, LoginState::kFailed) << guesses;
        }
    }
    EXPECT_EQ(Try("bob", kPassword, "10.0.0.8").state, LoginState::kLocked);
    EXPECT_EQ(Try("bob", kPassword, kPlayersAddress).state, LoginState::kOk);
    EXPECT_EQ(Try("bob", kPassword, "10.0.0.7").state, LoginState::kOk);
    clock.Advance(LockoutPolicy::kDefaultStrangerLockSeconds);
    EXPECT_EQ(Try("bob", kPassword, "10.0.0.8").state, LoginState::kOk);
}

TEST_P(LoginAttemptTest, AnAddressGuessingManyNamesIsLockedForTheNamesItNeverLoggedInAs) {
    const std::string address = "10.0.0.9";
    ASSERT_EQ(Try("bob", kPassword, address).state, LoginState::kOk);
    for (int i = 0; i < LockoutPolicy::kDefaultAddressFailures; ++i) {
        ASSERT_EQ(Try("name" + std::to_string(i), "guess", address).state, LoginState::kFailed) << i;
    }
    LoginResult next = Try("someone", "guess", address);
    EXPECT_EQ(next.state, LoginState::kLocked);
    EXPECT_EQ(next.scope, LockScope::kAddress);
    EXPECT_EQ(Try("bob", kPassword, address).state, LoginState::kOk);
    EXPECT_EQ(Try("someone", "guess", "10.0.0.10").state, LoginState::kFailed);
}

TEST_P(LoginAttemptTest, TheServingLaneNeverVerifiesAndWritesNothingBeforeHandingOver) {
    const uint64_t before = hasher.Verifications();
    EXPECT_EQ(Try("bob", kPassword, kPlayersAddress, LoginLane::kServing).state, LoginState::kNeedsHashing);
    EXPECT_EQ(Try("ghost", "guess", kPlayersAddress, LoginLane::kServing).state, LoginState::kNeedsHashing);
    EXPECT_EQ(hasher.Verifications(), before);
    // Nothing was counted: five real failures still make the lock, not three.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Try("ghost", "guess", kPlayersAddress).state, LoginState::kFailed);
    EXPECT_EQ(Try("ghost", "guess", kPlayersAddress, LoginLane::kServing).state, LoginState::kNeedsHashing);
    EXPECT_EQ(Try("ghost", "guess", kPlayersAddress).state, LoginState::kFailed);
    // A lock is told on the serving lane, without a verification.
    const uint64_t locked = hasher.Verifications();
    EXPECT_EQ(Try("ghost", "guess", kPlayersAddress, LoginLane::kServing).state, LoginState::kLocked);
    EXPECT_EQ(hasher.Verifications(), locked);
}

TEST_P(LoginAttemptTest, SignUpsFromOneAddressAreCountedWithinTheirWindow) {
    for (int i = 0; i < LockoutPolicy::kDefaultSignups; ++i)
        EXPECT_EQ(logins->CountSignup("10.0.0.5"), 0) << i;
    EXPECT_GT(logins->CountSignup("10.0.0.5"), 0);
    EXPECT_EQ(logins->CountSignup("10.0.0.6"), 0);
    clock.Advance(LockoutPolicy::kDefaultSignupWindowSeconds);
    EXPECT_EQ(logins->CountSignup("10.0.0.5"), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, LoginAttemptTest, ::testing::ValuesIn(StorageEngines()),
                         [](const auto& info) { return EngineName(info.param); });

}  // namespace
