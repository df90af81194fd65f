// Request ids: our own are unique plain tokens; a proxy's is kept only when it is one.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "server/http/RequestIds.h"

TEST(RequestIdsTest, OwnIdsAreUniqueAndAcceptableThemselves) {
    RequestIds ids;
    RequestIds otherProcess;
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        std::string id = ids.Next();
        EXPECT_TRUE(RequestIds::Acceptable(id)) << id;
        EXPECT_TRUE(seen.insert(id).second) << id;
    }
    // A second generator (another process) has its own prefix (a 1 in 2^32 chance of a clash).
    EXPECT_EQ(seen.count(otherProcess.Next()), 0u);
}

TEST(RequestIdsTest, AProxysIdIsKeptOnlyWhenItIsAPlainToken) {
    struct Case {
        std::string incoming;
        bool kept;
    };
    const Case cases[] = {
        {"4bf92f3577b34da6a3ce929d0e0e4736", true},
        {"req-1.2_3:4", true},
        {std::string(64, 'a'), true},
        {std::string(65, 'a'), false},
        {"", false},
        {"a b", false},
        {"id\r\nSet-Cookie: x=1", false},
        {"quote\"", false},
        {"caf\xc3\xa9", false},
    };
    RequestIds ids;
    for (const Case& c : cases) {
        std::string used = ids.For(c.incoming);
        EXPECT_EQ(used == c.incoming, c.kept) << c.incoming;
        EXPECT_TRUE(RequestIds::Acceptable(used));
    }
}
