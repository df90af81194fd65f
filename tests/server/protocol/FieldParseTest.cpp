// FieldParse: request numbers are whole fields in range, or refused.
#include <gtest/gtest.h>

#include "server/protocol/FieldParse.h"

namespace {

TEST(FieldParseTest, Unsigned) {
    // The second argument is the largest value allowed, itself included.
    EXPECT_EQ(ParseUnsignedField("0", 10), 0u);
    EXPECT_EQ(ParseUnsignedField("4294967295", UINT32_MAX), 4294967295u);
    EXPECT_FALSE(ParseUnsignedField("4294967296", UINT32_MAX));
    // This has 23 digits, too many even for 64 bits, and must be refused and not wrapped into
    // range.
    EXPECT_FALSE(ParseUnsignedField("99999999999999999999999", UINT32_MAX));
    // strtoul would take several of these, skipping blanks, accepting signs or stopping at the x,
    // so the field needs stricter rules.
    for (const char* bad : {"", "-1", "+1", " 1", "1 ", "1x", "0x10", "1.0"}) {
        EXPECT_FALSE(ParseUnsignedField(bad, UINT32_MAX)) << bad;
    }
}

TEST(FieldParseTest, Int32) {
    // The lowest value has a magnitude one above INT32_MAX, so negating a parsed positive int32
    // would not reach it.
    EXPECT_EQ(ParseInt32Field("-2147483648"), INT32_MIN);
    EXPECT_EQ(ParseInt32Field("2147483647"), INT32_MAX);
    EXPECT_EQ(ParseInt32Field("-0"), 0);
    EXPECT_FALSE(ParseInt32Field("2147483648"));
    EXPECT_FALSE(ParseInt32Field("-2147483649"));
    EXPECT_FALSE(ParseInt32Field("-"));
    EXPECT_FALSE(ParseInt32Field("--1"));
}

TEST(FieldParseTest, Days) {
    EXPECT_DOUBLE_EQ(*ParseDaysField("1.500000"), 1.5);
    EXPECT_DOUBLE_EQ(*ParseDaysField("-0.25"), -0.25);
    EXPECT_DOUBLE_EQ(*ParseDaysField("3"), 3.0);
    // strtod reads nan, inf, 1e3 and .5, but none is a plain decimal here. "200000" is well formed
    // and fails on its range alone.
    for (const char* bad : {"", ".5", "1.", "1e3", "nan", "inf", "1,5", "+1", "1.5x", "200000", "--1"}) {
        EXPECT_FALSE(ParseDaysField(bad)) << bad;
    }
}

}  // namespace
