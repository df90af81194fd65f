// The client address behind a proxy, over real HTTP: a forwarded address counts for the
// address lockout only when the peer is a trusted proxy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "server/accounts/Authenticator.h"
#include "tests/server/support/ProtocolFixture.h"

namespace {

// A list request with a wrong password, sent with an X-Forwarded-For header; gives its STATE.
std::string ListFrom(uint16_t port, const std::string& forwardedFor, const std::string& name,
                     const std::string& password) {
    std::string body =
        "login=" + FormEncode(name) + "&pass=" + FormEncode(password) + "&cmd=getTourList&productid=5";
    int fd = ConnectLoopback(port);
    if (fd < 0) return "<no connection>";
    SendAll(fd,
            "POST /tamon/taGamePort.jsp HTTP/1.1\r\nHost: test\r\nConnection: close\r\n"
            "X-Forwarded-For: " +
                forwardedFor + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body);
    bool closed = false;
    std::string reply = ReadUntilClosed(fd, 5000, &closed);
    close(fd);
    size_t start = reply.find("\r\n\r\n");
    return start == std::string::npos ? "<no reply>"
                                      : GameReplyField(reply.substr(start + 4), "STATE").value_or("<none>");
}

// Well below the five failures that lock a user name by default, so the address lock can be
// reached by itself.
constexpr int kAddressFailures = 3;

class ForwardedAddressTest : public ProtocolFixture {
protected:
    ServerOptions Options() const override {
        ServerOptions options = TestServerOptions();
        options.lockout.addressFailures = kAddressFailures;
        std::string error;
        // The proxy list is the only setting that differs between the two suites:
        // UntrustedPeerTest overrides Trusted(), and the loopback peer is then left out.
        if (Trusted()) options.http.trustedProxies.Add("127.0.0.1", &error);
        return options;
    }
    virtual bool Trusted() const { return true; }
    // Asks the storage under the key the Authenticator builds, at the harness clock's time; 0
    // means no lock holds.
    int64_t AddressLock(const std::string& address) {
        return harness->Db().LockedUntil(Authenticator::AddressKey(address), harness->Clock().NowUtc());
    }
};

TEST_P(ForwardedAddressTest, TwoClientsBehindOneProxyOneLockedTheOtherNot) {
    harness->AddUser("bob", "bob-password", "Bob");
    for (int i = 0; i < kAddressFailures; ++i) {
        // Each guess uses another name (guess0, guess1, guess2), so no name has more than one
        // failure and only the count of the address reaches 3.
        EXPECT_EQ(ListFrom(harness->Port(), "203.0.113.5", "guess" + std::to_string(i), "wrong"),
                  "LOGIN_FAILED");
    }
    EXPECT_GT(AddressLock("203.0.113.5"), 0);
    // The proxy itself must stay unlocked, or one client's failures would shut out everybody
    // behind it.
    EXPECT_EQ(AddressLock("127.0.0.1"), 0);
    // The right password for a name without a failure is still refused, so the lock can only be
    // the address's.
    EXPECT_EQ(ListFrom(harness->Port(), "203.0.113.5", "bob", "bob-password"), "USER_LOCKED");
    // A forged entry to the left of the proxy's does not move the lock onto someone else.
    EXPECT_EQ(ListFrom(harness->Port(), "203.0.113.5, 203.0.113.6", "bob", "bob-password"), "OK");
    EXPECT_EQ(ListFrom(harness->Port(), "203.0.113.6", "bob", "bob-password"), "OK");
    bool logged = false;
    for (const std::string& line : harness->LogLines())
        logged |= line.find(" 203.0.113.5 ") != std::string::npos;
    EXPECT_TRUE(logged);

    // The unlock goes straight to the storage while the server runs, and the very next request
    // must see it.
    Authenticator::UnlockAddress(harness->Db(), "203.0.113.5");
    EXPECT_EQ(AddressLock("203.0.113.5"), 0);
    EXPECT_EQ(ListFrom(harness->Port(), "203.0.113.5", "bob", "bob-password"), "OK");
}

class UntrustedPeerTest : public ForwardedAddressTest {
protected:
    bool Trusted() const override { return false; }
};

// The three forged addresses end in 10, 11 and 12. Were the header believed, each would have a
// single failure and nothing would lock; counted for the peer, the three together lock 127.0.0.1.
TEST_P(UntrustedPeerTest, AForgedForwardedAddressChangesNothing) {
    for (int i = 0; i < kAddressFailures; ++i) {
        ListFrom(harness->Port(), "203.0.113." + std::to_string(10 + i), "guess", "wrong");
    }
    EXPECT_GT(AddressLock("127.0.0.1"), 0);
    for (int i = 0; i < kAddressFailures; ++i)
        EXPECT_EQ(AddressLock("203.0.113." + std::to_string(10 + i)), 0);
    // The common prefix covers all three forged addresses, none of which may reach the request
    // log.
    for (const std::string& line : harness->LogLines())
        EXPECT_EQ(line.find("203.0.113."), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Engines, ForwardedAddressTest, ::testing::ValuesIn(StorageEngines()),
                         [](const auto& info) { return EngineName(info.param); });
// GoogleTest does not hand a base fixture's TEST_P cases down to a derived one, so this suite runs
// only its own test and needs its own instantiation.
INSTANTIATE_TEST_SUITE_P(Engines, UntrustedPeerTest, ::testing::ValuesIn(StorageEngines()),
                         [](const auto& info) { return EngineName(info.param); });

}  // namespace
