// An unknown user and a wrong password cost the same: one argon2id verification at the
// server's hash cost (here the real, interactive one), counted rather than timed.
#include <gtest/gtest.h>

#include "server/accounts/PasswordHasher.h"
#include "tests/server/support/ProtocolFixture.h"

namespace {

class LoginTimingTest : public ProtocolFixture {
protected:
    ServerOptions Options() const override {
        ServerOptions options = TestServerOptions();
        options.hashCost = HashCost::Interactive();
        options.lockout.failures = 1000;  // this test is about the work of a login, not the lockout
        return options;
    }
};

// The costs part of an argon2id string: "$argon2id$v=19$m=65536,t=2,p=1$" before salt and hash.
std::string CostsOf(const std::string& hash) {
    size_t end = hash.find('$', 1);
    for (int part = 0; part < 2 && end != std::string::npos; ++part) end = hash.find('$', end + 1);
    return end == std::string::npos ? hash : hash.substr(0, end + 1);
}

// An unknown user costs what a wrong password costs: one argon2id verification, against a dummy
// hash of the same costs. Counted, not timed, so a loaded machine cannot make it pass or fail.
TEST_P(LoginTimingTest, UnknownUserTakesAsLongAsAWrongPassword) {
    const PasswordHasher& hasher = harness->Server().Hasher();
    Account account;
    account.name = "bob";
    account.alias = "Bob";
    account.passwordHash = hasher.Hash("bob-password");
    ASSERT_EQ(harness->Db().CreateAccount(account, nullptr), CreateResult::kCreated);
    EXPECT_EQ(CostsOf(hasher.DummyHash()), CostsOf(account.passwordHash));
    EXPECT_NE(CostsOf(hasher.DummyHash()), hasher.DummyHash()) << "an argon2id string";

    struct Case {
        const char* what;
        const char* user;
        const char* password;
        const char* state;
        uint64_t verifications;
    } cases[] = {
        {"a wrong password", "bob", "not-it", "LOGIN_FAILED", 1},
        {"an unknown user", "nobody", "not-it", "LOGIN_FAILED", 1},
        {"the right password", "bob", "bob-password", "OK", 1},
        {"the right password again (from the verification cache)", "bob", "bob-password", "OK", 0},
    };
    for (const Case& c : cases) {
        const uint64_t before = hasher.Verifications();
        EXPECT_EQ(PostState(ListBody(Credentials(c.user, c.password))), c.state) << c.what;
        EXPECT_EQ(hasher.Verifications() - before, c.verifications) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, LoginTimingTest, ::testing::ValuesIn(StorageEngines()),
                         [](const auto& info) { return EngineName(info.param); });

}  // namespace
