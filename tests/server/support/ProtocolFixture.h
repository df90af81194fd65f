// ProtocolFixture: a server per test over the storage engine of the parameter, a keep-alive
// client, and the request bodies exactly as the game builds them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "tests/server/support/GameView.h"
#include "tests/server/support/HttpTestClient.h"
#include "tests/server/support/ServerHarness.h"
#include "tests/server/support/StorageEngines.h"

class ProtocolFixture : public ::testing::TestWithParam<StorageEngine> {
protected:
    // Tests that need other limits override this.
    virtual ServerOptions Options() const { return TestServerOptions(); }

    void SetUp() override {
        harness = std::make_unique<ServerHarness>(GetParam(), Options());
        if (!harness->Ok())
            GTEST_SKIP() << GetParam().name << " cannot run here: " << GetParam().unavailable();
        client = std::make_unique<HttpTestClient>(harness->Port());
    }
    void TearDown() override {
        client.reset();
        harness.reset();
    }

    static std::string Credentials(const std::string& name, const std::string& password) {
        return "login=" + FormEncode(name) + "&pass=" + FormEncode(password);
    }
    static std::string ListBody(const std::string& credentials) {
        return credentials + "&cmd=getTourList&productid=5";
    }
    static std::string TableBody(const std::string& credentials, int64_t tour) {
        return credentials + "&cmd=getTourTable&tour=" + std::to_string(tour) + "&productid=5";
    }
    static std::string GameBody(const std::string& credentials, int64_t tour, int64_t score,
                                const std::string& log, int64_t dateSeconds, int productId = 5) {
        char days[32];
        std::snprintf(days, sizeof days, "%.6f", static_cast<double>(dateSeconds) / 86400.0);
        return credentials + "&cmd=setTourGame&tour=" + std::to_string(tour) +
               "&score=" + std::to_string(static_cast<int32_t>(static_cast<uint32_t>(score))) +
               "&log=" + log + "&time=" + days + "&productid=" + std::to_string(productId);
    }
    // The STATE of a reply as the game reads it ("<none>" when there is none).
    static std::string State(const TestReply& reply) {
        return GameReplyField(reply.body, "STATE").value_or("<none>");
    }
    std::string PostState(const std::string& body) { return State(client->Post(body)); }

    std::unique_ptr<ServerHarness> harness;
    std::unique_ptr<HttpTestClient> client;
};

// A log the test checker accepts (the game's own form: hex codes and values, "/").
inline const char* const kGoodLog = "A10/A64D2/22/A546/";

// A log like kGoodLog but new at every call (its seed counts up): a log is taken by the first
// account that sends it, and the same log sent again by that account is only counted.
inline std::string FreshLog() {
    static std::atomic<unsigned> next{1};
    char log[48];
    std::snprintf(log, sizeof log, "A10/A6%X/22/A546/", next++);
    return log;
}
