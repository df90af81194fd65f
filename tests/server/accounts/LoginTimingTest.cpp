// An unknown user and a wrong password are answered in about the same time: both cost one
// argon2id verification at the server's hash cost (here the real, interactive one).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "server/accounts/PasswordHasher.h"
#include "tests/server/support/ProtocolFixture.h"

namespace {

class LoginTimingTest : public ProtocolFixture {
protected:
    ServerOptions Options() const override {
        ServerOptions options = TestServerOptions();
        options.hashCost = HashCost::Interactive();
        options.lockout.failures = 1000;  // this test is about time, not the lockout
        return options;
    }
};

double MedianMs(const std::function<void()>& request) {
    std::vector<int64_t> times;
    for (int i = 0; i < 5; ++i) {
        int64_t start = NowMs();
        request();
        times.push_back(NowMs() - start);
    }
    std::sort(times.begin(), times.end());
    return static_cast<double>(times[2]);
}

TEST_P(LoginTimingTest, UnknownUserTakesAsLongAsAWrongPassword) {
    Account account;
    account.name = "bob";
    account.alias = "Bob";
    account.passwordHash = PasswordHasher(HashCost::Interactive()).Hash("bob-password");
    ASSERT_EQ(harness->Db().CreateAccount(account, nullptr), CreateResult::kCreated);
    auto wrong = [&] { EXPECT_EQ(PostState(ListBody(Credentials("bob", "not-it"))), "LOGIN_FAILED"); };
    auto unknown = [&] { EXPECT_EQ(PostState(ListBody(Credentials("nobody", "not-it"))), "LOGIN_FAILED"); };
    wrong();
    unknown();
    double wrongMs = MedianMs(wrong);
    double unknownMs = MedianMs(unknown);
    RecordProperty("wrong_password_ms", std::to_string(wrongMs));
    RecordProperty("unknown_user_ms", std::to_string(unknownMs));
    EXPECT_GE(wrongMs, 5.0);  // a real verification happened
    EXPECT_GT(unknownMs, wrongMs * 0.5) << "unknown " << unknownMs << " ms, wrong " << wrongMs << " ms";
    EXPECT_LT(unknownMs, wrongMs * 2.0) << "unknown " << unknownMs << " ms, wrong " << wrongMs << " ms";
    // The right password, twice: the second is answered from the verification cache.
    auto right = [&] { EXPECT_EQ(PostState(ListBody(Credentials("bob", "bob-password"))), "OK"); };
    right();
    double cachedMs = MedianMs(right);
    EXPECT_LT(cachedMs, wrongMs * 0.5) << "cached " << cachedMs << " ms, wrong " << wrongMs << " ms";
}

INSTANTIATE_TEST_SUITE_P(Engines, LoginTimingTest, ::testing::ValuesIn(StorageEngines()),
                         [](const auto& info) { return EngineName(info.param); });

}  // namespace
