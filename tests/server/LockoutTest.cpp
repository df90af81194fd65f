// Login failures and the lockout over real HTTP, with the test clock: 5 failures within 10
// minutes lock a user name (from the address they came from) for 15 minutes; the lock ends by
// itself or by the admin's unlock; guesses sent at once are counted before they are verified.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "server/accounts/Authenticator.h"
#include "server/accounts/PasswordHasher.h"
#include "tests/server/support/ProtocolFixture.h"

namespace {

class LockoutTest : public ProtocolFixture {
protected:
    void SetUp() override {
        ProtocolFixture::SetUp();
        if (IsSkipped()) return;
        bobId = harness->AddUser("bob", "bob-password", "Bob");
        good = ListBody(Credentials("bob", "bob-password"));
        bad = ListBody(Credentials("bob", "guess"));
    }
    void Fail(int times) {
        for (int i = 0; i < times; ++i) ASSERT_EQ(PostState(bad), "LOGIN_FAILED") << "failure " << i + 1;
    }
    int64_t bobId = 0;
    std::string good, bad;
};

TEST_P(LockoutTest, FiveFailuresLockForFifteenMinutesThenTheLockEnds) {
    Fail(5);
    // Locked: the right password does not help, and no verification is spent on it. The reply
    // says how long the lock still lasts.
    EXPECT_EQ(client->Post(good).body, "STATE=USER_LOCKED%LOCKED_FOR=900%");
    EXPECT_EQ(PostState(bad), "USER_LOCKED");
    EXPECT_EQ(PostState(TableBody(Credentials("bob", "bob-password"), 1)), "USER_LOCKED");
    harness->Clock().Advance(15 * 60 - 1);
    EXPECT_EQ(client->Post(good).body, "STATE=USER_LOCKED%LOCKED_FOR=1%");
    harness->Clock().Advance(1);
    EXPECT_EQ(PostState(good), "OK");
}

TEST_P(LockoutTest, FourFailuresDoNotLockAndASuccessClearsThem) {
    Fail(4);
    EXPECT_EQ(PostState(good), "OK");
    Fail(4);
    EXPECT_EQ(PostState(good), "OK");
}

TEST_P(LockoutTest, FailuresOlderThanTheWindowDoNotCount) {
    Fail(4);
    harness->Clock().Advance(10 * 60);  // the four are out of the window now
    Fail(4);
    EXPECT_EQ(PostState(good), "OK");
    Fail(3);
    harness->Clock().Advance(9 * 60);
    Fail(2);  // five within ten minutes
    EXPECT_EQ(PostState(good), "USER_LOCKED");
}

TEST_P(LockoutTest, UnknownNamesLockAlikeSoTheLockTellsNothing) {
    std::string ghost = ListBody(Credentials("ghost", "guess"));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(PostState(ghost), "LOGIN_FAILED");
    EXPECT_EQ(PostState(ghost), "USER_LOCKED");
    // Another name is not affected; the name is counted without ASCII case.
    EXPECT_EQ(PostState(good), "OK");
    EXPECT_EQ(PostState(ListBody(Credentials("GHOST", "guess"))), "USER_LOCKED");
}

TEST_P(LockoutTest, AdminLockHoldsUntilLiftedAndTheUnlockEndsALockout) {
    harness->Db().SetAdminLocked(bobId, true);
    // Until lifted: no end to tell.
    EXPECT_EQ(client->Post(good).body, "STATE=USER_LOCKED%");
    harness->Clock().Advance(30 * 24 * 3600);
    EXPECT_EQ(PostState(good), "USER_LOCKED");
    // A wrong password is only a failure: the admin lock is told to the right password alone.
    EXPECT_EQ(PostState(bad), "LOGIN_FAILED");
    harness->Db().SetAdminLocked(bobId, false);
    EXPECT_EQ(PostState(good), "OK");
    Fail(5);
    EXPECT_EQ(PostState(good), "USER_LOCKED");
    Authenticator::Unlock(harness->Db(), "bob");
    EXPECT_EQ(PostState(good), "OK");
}

TEST_P(LockoutTest, LockoutCountsLiveInTheStorage) {
    Fail(5);
    EXPECT_GT(
        harness->Db().LockedUntil(Authenticator::PairKey("Bob", "127.0.0.1"), harness->Clock().NowUtc()), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, LockoutTest, ::testing::ValuesIn(StorageEngines()),
                         [](const auto& info) { return EngineName(info.param); });

// Shorter numbers by option: 2 failures in a minute lock for 30 seconds.
class ShortLockoutTest : public LockoutTest {
protected:
    ServerOptions Options() const override {
        ServerOptions options = TestServerOptions();
        options.lockout.failures = 2;
        options.lockout.windowSeconds = 60;
        options.lockout.lockSeconds = 30;
        return options;
    }
};

TEST_P(ShortLockoutTest, TheNumbersAreSettings) {
    Fail(2);
    EXPECT_EQ(PostState(good), "USER_LOCKED");
    harness->Clock().Advance(30);
    EXPECT_EQ(PostState(good), "OK");
}

INSTANTIATE_TEST_SUITE_P(Engines, ShortLockoutTest, ::testing::ValuesIn(StorageEngines()),
                         [](const auto& info) { return EngineName(info.param); });

}  // namespace

namespace {

// Guesses sent all at once are counted before any is verified: no more than the limit of them
// are ever verified, the others are answered locked, and so is the right password after them.
// (The right password inside the burst would make the test depend on the order: a right guess
// verified among the first ones clears the counts, as every successful login does.)
class LockoutRaceTest : public LockoutTest {};

TEST_P(LockoutRaceTest, FortyGuessesAtOnceVerifyNoMoreThanTheLimit) {
    constexpr int kGuesses = 40;
    const PasswordHasher& hasher = harness->Server().Hasher();
    const uint64_t before = hasher.Verifications();
    std::atomic<int> ready{0}, answered{0}, locked{0}, other{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kGuesses; ++i) {
        threads.emplace_back([&, i] {
            HttpTestClient guesser(harness->Port());
            std::string body = ListBody(Credentials("bob", "guess" + std::to_string(i)));
            ready++;
            while (!go.load()) std::this_thread::yield();
            std::string state = State(guesser.Post(body));
            if (state == "OK" || state == "LOGIN_FAILED") {
                answered++;
            } else if (state == "USER_LOCKED") {
                locked++;
            } else {
                other++;
            }
        });
    }
    while (ready.load() < kGuesses) std::this_thread::yield();
    go = true;
    for (auto& thread : threads) thread.join();
    EXPECT_LE(hasher.Verifications() - before, static_cast<uint64_t>(LockoutPolicy::kDefaultFailures));
    EXPECT_LE(answered.load(), LockoutPolicy::kDefaultFailures);
    EXPECT_EQ(answered.load() + locked.load(), kGuesses);
    EXPECT_EQ(other.load(), 0);
    const uint64_t afterBurst = hasher.Verifications();
    EXPECT_EQ(PostState(good), "USER_LOCKED");
    EXPECT_EQ(hasher.Verifications(), afterBurst);
}

INSTANTIATE_TEST_SUITE_P(Engines, LockoutRaceTest, ::testing::ValuesIn(StorageEngines()),
                         [](const auto& info) { return EngineName(info.param); });

}  // namespace
