// Tests of the join link: the strict parse of what a web page hands the game, and the hand-over
// of a join to the frame loop.
#include <gtest/gtest.h>

#include <string>

#include "settings/JoinLink.h"

namespace {

TEST(JoinLinkTest, OnlyAJoinLinkNamingAServerIsTaken) {
    const struct {
        std::string link;
        const char16_t* server;  // null: refused
    } cases[] = {
        {"quellorbit://join?server=club.example:8080", u"club.example:8080"},
        {"quellorbit://join?server=https://club.example:8443", u"https://club.example:8443"},
        {"quellorbit://join?server=https%3A%2F%2Fclub.example%3a8443", u"https://club.example:8443"},
        {"quellorbit://join?server=%5B::1%5D:8080", u"[::1]:8080"},
        {"quellorbit://join?server=", nullptr},
        {"quellorbit://join?server=club.example&user=x", nullptr},
        {"quellorbit://join?server=club.example#top", nullptr},
        {"quellorbit://join?server=club.example/path", nullptr},
        {"quellorbit://join?server=club%20example", nullptr},
        {"quellorbit://join?server=club.example%", nullptr},
        {"quellorbit://join?server=club.example%3", nullptr},
        {"quellorbit://join?server=club.example%00", nullptr},
        {"quellorbit://join?server=--registry=/tmp/x", nullptr},
        {"quellorbit://join?server=ftp://club.example", nullptr},
        {"quellorbit://JOIN?server=club.example", nullptr},
        {"quellorbit://play?server=club.example", nullptr},
        {"quellorbit:join?server=club.example", nullptr},
        {"http://join?server=club.example", nullptr},
        {"quellorbit://join?server=" + std::string(2000, 'a'), nullptr},
    };
    for (const auto& c : cases) {
        // Cut to 80 characters so that a failure in the row of 2000 letters stays readable.
        SCOPED_TRACE(c.link.substr(0, 80));
        // Preset so that a Parse that returns true without writing its result fails the comparison
        // below.
        WString server = u"unchanged";
        // A wrong verdict ends the whole test here, so the rows after it do not run.
        ASSERT_EQ(JoinLink::Parse(c.link, &server), c.server != nullptr);
        if (c.server) {
            EXPECT_EQ(server, WString(c.server));
        }
    }
    // The link the server's pages write is one the game takes.
    WString back;
    // Only the round trip is checked, so For may change which characters it encodes as long as
    // Parse gives the same address back.
    ASSERT_TRUE(JoinLink::Parse(JoinLink::For(u"https://club.example:8443"), &back));
    EXPECT_EQ(back, WString(u"https://club.example:8443"));
}

// The waiting join outlives a single call and is shared through static functions. The first Take
// needs nothing left waiting by an earlier test, and the last ones leave it empty again.
TEST(JoinLinkTest, AJoinWaitsUntilTakenAndALaterOneReplacesIt) {
    WString server;
    EXPECT_FALSE(JoinLink::Take(&server));
    JoinLink::Post(u"first.example");
    JoinLink::Post(u"second.example");
    // Pending only looks; Take is what clears the join.
    EXPECT_TRUE(JoinLink::Pending());
    ASSERT_TRUE(JoinLink::Take(&server));
    EXPECT_EQ(server, WString(u"second.example"));
    EXPECT_FALSE(JoinLink::Pending());
    EXPECT_FALSE(JoinLink::Take(&server));
}

}  // namespace
