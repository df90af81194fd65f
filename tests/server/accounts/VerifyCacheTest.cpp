// VerifyCache: hits, misses after a password change, expiry, a full cache.
#include <gtest/gtest.h>

#include "server/accounts/VerifyCache.h"

namespace {

// Checks the cache's rules with the time passed in as a plain number, so no test has to wait. With
// a lifetime of 120, an entry added at 1000 hits up to 1119 and misses from 1120 on. A hit needs
// the name, the password and the stored hash to match together, and each test builds its own
// cache.
TEST(VerifyCacheTest, RemembersAVerificationForItsLifetime) {
    VerifyCache cache(120, 100);
    cache.Add("bob", "secret", "$hash1", 1000);
    EXPECT_TRUE(cache.Contains("bob", "secret", "$hash1", 1000));
    EXPECT_TRUE(cache.Contains("bob", "secret", "$hash1", 1119));
    EXPECT_FALSE(cache.Contains("bob", "secret", "$hash1", 1120));
    EXPECT_FALSE(cache.Contains("bob", "secret", "$hash1", 1000));  // the expired entry is gone
}

TEST(VerifyCacheTest, OtherPasswordsNamesAndHashesMiss) {
    VerifyCache cache(120, 100);
    cache.Add("bob", "secret", "$hash1", 1000);
    EXPECT_FALSE(cache.Contains("bob", "secreT", "$hash1", 1000));
    EXPECT_FALSE(cache.Contains("bo", "bsecret", "$hash1", 1000));  // no name/password split collides
    EXPECT_FALSE(cache.Contains("ann", "secret", "$hash1", 1000));
    EXPECT_FALSE(cache.Contains("bob", "secret", "$hash2", 1000));  // the password was changed
}

TEST(VerifyCacheTest, AFullCacheMakesRoomAndAZeroLifetimeKeepsNothing) {
    VerifyCache cache(120, 10);
    // The last add is at 1024, when even user0 from 1000 has not reached its end at 1120, so room
    // must come from dropping live entries, and the newest must survive.
    for (int i = 0; i < 25; ++i) cache.Add("user" + std::to_string(i), "pw", "$h", 1000 + i);
    EXPECT_LE(cache.Size(), 10u);
    EXPECT_TRUE(cache.Contains("user24", "pw", "$h", 1030));
    VerifyCache off(0, 10);
    off.Add("bob", "secret", "$hash1", 1000);
    EXPECT_FALSE(off.Contains("bob", "secret", "$hash1", 1000));
}

}  // namespace
