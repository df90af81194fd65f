// WebFixture: a server per test over the storage engine of the parameter, a browser-like
// client, and the steps the page tests share (sign up, log in, send a game).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/server/support/HttpTestClient.h"
#include "tests/server/support/ProtocolFixture.h"
#include "tests/server/support/ServerHarness.h"
#include "tests/server/support/StorageEngines.h"
#include "tests/server/web/WebClient.h"

class WebFixture : public ::testing::TestWithParam<StorageEngine> {
protected:
    // Tests that need other options override this.
    virtual ServerOptions Options() const { return TestServerOptions(); }

    void SetUp() override {
        harness = std::make_unique<ServerHarness>(GetParam(), Options());
        if (!harness->Ok()) GTEST_SKIP() << GetParam().name << " cannot run here";
        web = std::make_unique<WebClient>(harness->Port());
    }
    void TearDown() override {
        web.reset();
        harness.reset();
    }

    WebReply SignUp(WebClient& client, const std::string& name, const std::string& password,
                    const std::string& alias) {
        return client.Submit(
            "/signup", "/signup",
            {{"name", name}, {"password", password}, {"password2", password}, {"alias", alias}});
    }
    WebReply LogIn(WebClient& client, const std::string& name, const std::string& password) {
        return client.Submit("/account", "/account/login", {{"name", name}, {"password", password}});
    }
    // Sends one game through the game's protocol; gives the reply's text.
    std::string SendGame(const std::string& name, const std::string& password, int64_t tour, int64_t score,
                         int64_t secondsAfterStart) {
        HttpTestClient game(harness->Port());
        char days[32];
        std::snprintf(days, sizeof days, "%.6f", static_cast<double>(secondsAfterStart) / 86400.0);
        return game
            .Post("login=" + FormEncode(name) + "&pass=" + FormEncode(password) +
                  "&cmd=setTourGame&tour=" + std::to_string(tour) + "&score=" + std::to_string(score) +
                  "&log=" + FreshLog() + "&time=" + days + "&productid=5")
            .body;
    }

    std::unique_ptr<ServerHarness> harness;
    std::unique_ptr<WebClient> web;
};

// The part of a page between <main> and </main>.
inline std::string MainOf(const std::string& html) {
    size_t begin = html.find("<main>");
    size_t end = html.find("</main>");
    if (begin == std::string::npos || end == std::string::npos) return {};
    return html.substr(begin, end - begin);
}
