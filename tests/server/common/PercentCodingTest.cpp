// PercentCoding: the shared %XX core, each parameter against the same inputs.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "server/common/PercentCoding.h"

namespace {

struct DecodeCase {
    const char* text;
    PlusMeans plus;
    BadEscape bad;
    std::optional<std::string> decoded;
};

TEST(PercentCodingTest, DecodesEscapesAndPlusAsTold) {
    using std::nullopt;
    const DecodeCase cases[] = {
        {"a%2Fb%2fc", PlusMeans::Plus, BadEscape::Refuse, "a/b/c"},
        {"a+b", PlusMeans::Plus, BadEscape::Refuse, "a+b"},
        {"a+b%2B", PlusMeans::Space, BadEscape::Refuse, "a b+"},
        {"%00%ff", PlusMeans::Plus, BadEscape::Refuse, std::string("\0\xff", 2)},
        // A "%" needs two hex digits after it, and not past the end.
        {"%", PlusMeans::Plus, BadEscape::Refuse, nullopt},
        {"a%4", PlusMeans::Plus, BadEscape::Refuse, nullopt},
        {"%4g", PlusMeans::Plus, BadEscape::Refuse, nullopt},
        {"%%41", PlusMeans::Plus, BadEscape::Refuse, nullopt},
        {"%", PlusMeans::Plus, BadEscape::KeepAsIs, "%"},
        {"a%4", PlusMeans::Plus, BadEscape::KeepAsIs, "a%4"},
        {"%4g%41", PlusMeans::Plus, BadEscape::KeepAsIs, "%4gA"},
        {"%%41", PlusMeans::Plus, BadEscape::KeepAsIs, "%A"},
        {"", PlusMeans::Space, BadEscape::Refuse, ""},
    };
    for (const DecodeCase& c : cases) {
        EXPECT_EQ(PercentDecode(c.text, c.plus, c.bad), c.decoded) << c.text;
    }
}

TEST(PercentCodingTest, EncodesAllButTheGivenPlainBytes) {
    const std::string bytes("a Z9~*+\0\xff", 9);
    EXPECT_EQ(PercentEncode(bytes, "~", SpaceAs::Escape), "a%20Z9~%2A%2B%00%FF");
    EXPECT_EQ(PercentEncode(bytes, "*", SpaceAs::Plus), "a+Z9%7E*%2B%00%FF");
    for (SpaceAs space : {SpaceAs::Escape, SpaceAs::Plus}) {
        PlusMeans plus = space == SpaceAs::Plus ? PlusMeans::Space : PlusMeans::Plus;
        EXPECT_EQ(PercentDecode(PercentEncode(bytes, "", space), plus, BadEscape::Refuse), bytes);
    }
}

}  // namespace
