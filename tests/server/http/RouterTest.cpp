// Router: exact and prefix routes, 404, 405 with Allow.
#include <gtest/gtest.h>

#include "server/http/Router.h"

namespace {

// The handler's name travels in the body, so a test can tell which route was chosen.
HttpReply Named(const char* name) {
    HttpReply reply;
    reply.body = name;
    return reply;
}

// Calls Route directly with only method and path set; no server or socket takes part.
HttpReply Ask(const Router& router, const std::string& method, const std::string& path) {
    HttpRequest request;
    request.method = method;
    request.path = path;
    return router.Route(request);
}

TEST(RouterTest, RoutesByPathThenMethod) {
    Router router;
    router.Add("POST", "/tamon/taGamePort.jsp", [](const HttpRequest&) { return Named("protocol"); });
    router.Add("GET", "/", [](const HttpRequest&) { return Named("home"); });
    router.AddPrefix("GET", "/tournaments/", [](const HttpRequest&) { return Named("tournament"); });
    // Registered after the shorter prefix that also matches "/tournaments/special/1", yet it gets
    // that request: the longer prefix wins, not the earlier one.
    router.AddPrefix("GET", "/tournaments/special/", [](const HttpRequest&) { return Named("special"); });
    // Same text as the prefix above, but exact. It must win for "/tournaments/" itself, while
    // "/tournaments/12" still falls to the prefix.
    router.Add("GET", "/tournaments/", [](const HttpRequest&) { return Named("index"); });
    router.Add("POST", "/tournaments/", [](const HttpRequest&) { return Named("index-post"); });

    EXPECT_EQ(Ask(router, "POST", "/tamon/taGamePort.jsp").body, "protocol");
    EXPECT_EQ(Ask(router, "GET", "/").body, "home");
    // No HEAD route was added; HEAD is answered by the GET handler of the path.
    EXPECT_EQ(Ask(router, "HEAD", "/").body, "home");
    EXPECT_EQ(Ask(router, "GET", "/tournaments/12").body, "tournament");
    EXPECT_EQ(Ask(router, "GET", "/tournaments/special/1").body, "special");
    EXPECT_EQ(Ask(router, "GET", "/tournaments/").body, "index");
    EXPECT_EQ(Ask(router, "POST", "/tournaments/").body, "index-post");

    HttpReply missing = Ask(router, "GET", "/nothing");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "not found\n");
    HttpReply wrongMethod = Ask(router, "GET", "/tamon/taGamePort.jsp");
    EXPECT_EQ(wrongMethod.status, 405);
    ASSERT_EQ(wrongMethod.headers.size(), 1u);
    // Allow lists the methods registered for that path, here POST alone.
    EXPECT_EQ(wrongMethod.headers[0], (std::pair<std::string, std::string>{"Allow", "POST"}));
    // GET is registered for this path both as an exact route and as a prefix, but appears once in
    // the list.
    EXPECT_EQ(Ask(router, "DELETE", "/tournaments/").headers.at(0).second, "GET, POST");
}

TEST(RouterTest, UnknownPathsGoToTheNotFoundHandlerOfTheirMethodOnly) {
    Router router;
    router.Add("POST", "/tamon/taGamePort.jsp", [](const HttpRequest&) { return Named("protocol"); });
    // The handler is bound to GET and covers HEAD as well. Other methods keep the plain 404 text,
    // so a POST client never receives the styled page.
    router.SetNotFound("GET", [](const HttpRequest&) { return Named("styled"); });
    EXPECT_EQ(Ask(router, "GET", "/nothing").body, "styled");
    EXPECT_EQ(Ask(router, "HEAD", "/nothing").body, "styled");
    HttpReply posted = Ask(router, "POST", "/nothing");
    EXPECT_EQ(posted.status, 404);
    EXPECT_EQ(posted.body, "not found\n");
    EXPECT_EQ(Ask(router, "GET", "/tamon/taGamePort.jsp").status, 405);  // a known path stays 405
}

}  // namespace
