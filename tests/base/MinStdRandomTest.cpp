// Tests of MinStdRandom: the known sequence, the stuck zero state and agreement with the plain
// 64-bit definition over the whole state range.
#include <gtest/gtest.h>

#include <cstdint>

#include "base/MinStdRandom.h"

namespace {

TEST(MinStdRandomTest, SeedOneGivesTheKnownSequence) {
    MinStdRandom::SetSeed(1);
    EXPECT_EQ(MinStdRandom::Next(), 48271u);
    EXPECT_EQ(MinStdRandom::Next(), 182605794u);
}

TEST(MinStdRandomTest, SeedZeroGivesZeroForEver) {
    MinStdRandom::SetSeed(0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(MinStdRandom::Next(), 0u);
}

// Schrage's split must give 48271 * s mod (2^31 - 1) exactly, including at the boundaries of
// the split (multiples of 44488 and their neighbours) and at both ends of the state range.
TEST(MinStdRandomTest, AgreesWithTheDefinitionAndStaysInRange) {
    const uint32_t seeds[] = {1, 2, 44487, 44488, 44489, 88976, 16000, 1043618065, 2147483645, 2147483646};
    for (uint32_t seed : seeds) {
        SCOPED_TRACE(seed);
        MinStdRandom::SetSeed(seed);
        uint64_t expected = seed;
        for (int i = 0; i < 2000; ++i) {
            expected = expected * 48271 % 2147483647;
            const uint32_t value = MinStdRandom::Next();
            ASSERT_EQ(value, expected) << "step " << i;
            ASSERT_GE(value, 1u);
            ASSERT_LE(value, 2147483646u);
        }
    }
}

}  // namespace
