// ReplyWriter: the grammar, and day fractions that the game reads back to the same second.
#include <gtest/gtest.h>

#include "server/protocol/ReplyWriter.h"
#include "tests/server/support/GameView.h"

namespace {

TEST(ReplyWriterTest, FieldsHeadAndRecords) {
    ReplyWriter writer;
    writer.Field("STATE", "OK");
    writer.Field("ALIAS", "Bob");
    writer.EndHead();
    writer.Record({"1", "Cup", "x", "7.000000", "-2.000000", "y", "42"});
    writer.Record({"2", "Two"});
    EXPECT_EQ(writer.Text(), "STATE=OK%ALIAS=Bob%|<br>1#|Cup#|x#|7.000000#|-2.000000#|y#|42|<br>2#|Two|<br>");
    auto records = GameRecords(writer.Text());
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].size(), 1u);  // the head: no "#", so the game skips it
    EXPECT_EQ(records[1], (std::vector<std::string>{"1", "Cup", "x", "7.000000", "-2.000000", "y", "42"}));
    EXPECT_EQ(records[2], (std::vector<std::string>{"2", "Two"}));
}

TEST(ReplyWriterTest, DaysTextExamples) {
    EXPECT_EQ(DaysText(0), "0.000000");
    EXPECT_EQ(DaysText(7 * 86400), "7.000000");
    EXPECT_EQ(DaysText(-2 * 86400), "-2.000000");
    EXPECT_EQ(DaysText(129600), "1.500006");
    EXPECT_EQ(DaysText(-43200), "-0.500006");
}

// The game turns a day field into seconds as field x 86400 truncated toward zero: for every
// second in a wide range, and far out, that gives back the seconds written.
TEST(ReplyWriterTest, DaysTextReadsBackToTheSameSecond) {
    auto check = [](int64_t seconds) {
        EXPECT_EQ(GameSeconds(DaysText(seconds)), seconds) << seconds << " -> " << DaysText(seconds);
    };
    for (int64_t s = -200000; s <= 200000; ++s) check(s);
    for (int64_t s = 0; s < 400 * 86400; s += 86400 / 7 + 13) {
        check(s);
        check(-s);
    }
    check(2147483647);
    check(-2147483647);
}

TEST(ReplyWriterTest, SafeReasonHasNoReservedOrControlBytes) {
    EXPECT_EQ(SafeReason("50% of #1 <x> a=b|c\n\xC3\xA4"), "50  of  1  x> a b c   ");
    EXPECT_EQ(SafeReason(std::string(500, 'r')).size(), 200u);
}

}  // namespace
