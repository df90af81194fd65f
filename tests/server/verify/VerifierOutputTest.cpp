// The verifier's JSON line is outside bytes: read strictly, every key with its type.
#include <gtest/gtest.h>

#include "server/verify/VerifierOutput.h"

namespace {

// This line is parsed field by field, and the other tests mark out its surroundings: spaces,
// escapes and unknown keys are accepted, while damaged or incomplete text must be refused with a
// reason. Many bad lines are copies of this one changed where 12840 or A10 is found, so both must
// stay in it.
constexpr const char* kGood =
    R"({"score":12840,"levels":3,"log":"A10/A64D2/","balls":41,"tournament":7,"seed":3547947637,)"
    R"("version":"1.4.0","digest":"9f00"})";

TEST(VerifierOutputTest, ReadsTheVerifiersLine) {
    std::string why;
    auto output = ParseVerifierOutput(kGood, &why);
    ASSERT_TRUE(output) << why;
    EXPECT_EQ(output->score, 12840);
    EXPECT_EQ(output->levels, 3);
    EXPECT_EQ(output->log, "A10/A64D2/");
    EXPECT_EQ(output->balls, 41);
    EXPECT_EQ(output->tournament, 7);
    // 3547947637 is above 2147483647, so a seed squeezed into a signed 32-bit number would not
    // come back equal.
    EXPECT_EQ(output->seed, 3547947637);
    EXPECT_EQ(output->version, "1.4.0");
    EXPECT_EQ(output->digest, "9f00");
}

TEST(VerifierOutputTest, UnescapesStringsAndSkipsUnknownKeys) {
    std::string why;
    auto output = ParseVerifierOutput(
        R"( { "extra" : null, "more":true, "score":1,"levels":1,"log":"a\/b\"\\\u00e4\ud83d\ude00","balls":1,)"
        R"("tournament":1,"seed":0,"version":"v","digest":"d" } )",
        &why);
    ASSERT_TRUE(output) << why;
    EXPECT_EQ(output->log, "a/b\"\\\xC3\xA4\xF0\x9F\x98\x80");
}

struct BadLine {
    const char* name;
    std::string text;
};

TEST(VerifierOutputTest, RefusesAnythingElse) {
    std::string good = kGood;
    // size() - 1 drops the closing brace so that one more key fits in before the object is closed
    // again. The large score has 20 digits, one more than the largest int64.
    const BadLine cases[] = {
        {"empty", ""},
        {"not an object", "[1,2]"},
        {"no score", R"({"levels":3,"log":"","balls":1,"tournament":7,"seed":1,"version":"v","digest":"d"})"},
        {"score as text", std::string(good).replace(good.find("12840"), 5, "\"12840\"")},
        {"fractional score", std::string(good).replace(good.find("12840"), 5, "12840.5")},
        {"score too large", std::string(good).replace(good.find("12840"), 5, "99999999999999999999")},
        {"leading zero", std::string(good).replace(good.find("12840"), 5, "012840")},
        {"key twice", good.substr(0, good.size() - 1) + R"(,"score":1})"},
        {"text after", good + "x"},
        {"nested value", good.substr(0, good.size() - 1) + R"(,"x":{}})"},
        {"raw control byte", std::string(good).replace(good.find("A10"), 3, "A\x01")},
        {"bad escape", std::string(good).replace(good.find("A10"), 3, "\\q")},
        {"lone surrogate", std::string(good).replace(good.find("A10"), 3, "\\udc00")},
        {"cut short", good.substr(0, good.size() / 2)},
    };
    for (const BadLine& line : cases) {
        // New for each case, so a reason left by an earlier line cannot pass for this one's.
        std::string why;
        EXPECT_FALSE(ParseVerifierOutput(line.text, &why)) << line.name;
        EXPECT_FALSE(why.empty()) << line.name;
    }
}

}  // namespace
