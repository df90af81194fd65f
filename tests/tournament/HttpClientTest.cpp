// Tests of HttpClient against the loopback server: what goes out, how replies come back as
// text, the faults, the field extraction and the close from another thread.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "settings/ServerAddress.h"
#include "support/LoopbackHttpServer.h"
#include "tournament/HttpClient.h"

namespace {

using Step = LoopbackHttpServer::Step;
using Clock = std::chrono::steady_clock;

WString Wide(const std::string& address) {
    return WString::FromNarrow(address.c_str());
}

// The reply text a body of bytes should give: one character per byte, a zero byte as "0".
WString AsReplyText(const std::string& bytes) {
    std::u16string text;
    // Going through unsigned char matters: where plain char is signed, byte 0xE4 would widen to
    // 0xFFE4 instead of U+00E4 and the high bytes would never compare equal.
    for (unsigned char c : bytes) text.push_back(c == 0 ? u'0' : static_cast<char16_t>(c));
    return WString(text);
}

// The clock is the steady one, so a change of the system time cannot bend a measurement. The cast
// drops fractions: 99.9 ms counts as 99.
int64_t MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Gives each test a server and a client of its own. m_client is declared after m_server, so it is
// destroyed first, while the server still stands.
class HttpClientTest : public ::testing::Test {
protected:
    // Returns what Open returned and leaves the verdict to the test. It may be called again on the
    // same client, which then talks to the new address.
    bool OpenOn(const std::string& address) {
        return m_client.Open(Wide(address), u"tamon/taGamePort.jsp",
                             u"Content-Type: application/x-www-form-urlencoded", u"POST");
    }
    bool OpenOnServer() { return OpenOn(m_server.Address()); }

    LoopbackHttpServer m_server;
    HttpClient m_client;
};

}  // namespace

TEST_F(HttpClientTest, RequestGoesOutAsOneFormPostWithTheBodysLowBytes) {
    // The step is queued before the request because Request blocks: when it returns true, the
    // reply text is already complete.
    m_server.Then(Step::Reply("STATE=OK%"));
    ASSERT_TRUE(OpenOnServer());
    // U+0141 goes out as its low byte 0x41, U+00E4 as 0xE4, U+0100 as a zero byte.
    const char16_t body[] = {u'a', u'=', u'1', u'&', 0x0141, 0x00E4, 0x0100, u'z'};
    // The length is passed because the array has no terminating zero.
    ASSERT_TRUE(m_client.Request(WString(body, 8)));

    const auto requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/tamon/taGamePort.jsp");
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.Header("User-Agent"), "Microsoft Internet Explorer");
    // One byte per character gives 8. As UTF-8 the same text would take 11 bytes, since U+0141,
    // U+00E4 and U+0100 need two each.
    EXPECT_EQ(request.Header("Content-Length"), "8");
    // Neither header may carry a value. "Expect: 100-continue", for one, would have the client
    // wait for an interim answer before it sends the body.
    EXPECT_EQ(request.Header("Expect"), "");
    EXPECT_EQ(request.Header("Accept"), "");
    // The explicit length 8 carries the comparison past the zero byte, where a string built from
    // the bare literal would end.
    EXPECT_EQ(request.body, std::string("a=1&A\xE4\0z", 8));
    EXPECT_EQ(m_client.Reply(), WString(u"STATE=OK%"));
}

TEST_F(HttpClientTest, ReplyBytesBecomeCharactersWhateverTheStatus) {
    std::string everyByte;
    for (int i = 0; i < 256; ++i) everyByte.push_back(static_cast<char>(i));
    std::string long1000;
    // The letters repeat every 26 characters, so a block lost or read twice shifts what follows,
    // unless its size is a multiple of 26.
    for (int i = 0; i < 1000; ++i) long1000.push_back(static_cast<char>('a' + i % 26));
    // Request counts as successful in each of these cases, even for status 500 and for a body cut
    // after 300 of its 1000 bytes. The expected bytes go through AsReplyText, so "A\0\0B\0" is
    // awaited as the five characters "A00B0".
    const struct {
        const char* name;
        Step step;
        std::string expected;  // the body bytes the reply text stands for
    } cases[] = {
        {"zero bytes", Step::Reply(std::string("A\0\0B\0", 5)), std::string("A\0\0B\0", 5)},
        {"every byte value", Step::Reply(everyByte), everyByte},
        {"longer than one read", Step::Reply(long1000), long1000},
        {"an error page", Step::Reply("<html>oops</html>", 500), "<html>oops</html>"},
        {"an empty body", Step::Reply(""), ""},
        {"dripped a byte every 100 ms", Step::Drip("STATE=OK%", 100), "STATE=OK%"},
        {"closed in the middle", Step::CutAfter(long1000, 300), long1000.substr(0, 300)},
    };
    ASSERT_TRUE(OpenOnServer());
    // All cases run on the same client, so each reply must also replace the text of the one
    // before; the empty body shows that best, as it follows an error page. The cut connection
    // comes last because the check after the loop builds on it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.Then(c.step);
        EXPECT_TRUE(m_client.Request(u"x"));
        EXPECT_EQ(m_client.Reply(), AsReplyText(c.expected));
        EXPECT_EQ(m_client.Reply().Length(), c.expected.size());
    }
    // A connection the server closed mid-body is replaced for the next request.
    m_server.Then(Step::Reply("after"));
    EXPECT_TRUE(m_client.Request(u"x"));
    EXPECT_EQ(m_client.Reply(), WString(u"after"));
}

TEST_F(HttpClientTest, RequestsShareOneKeptAliveConnection) {
    ASSERT_TRUE(OpenOnServer());
    for (int i = 0; i < 4; ++i) {
        // Each round has a different reply, so a text left over from the round before would not
        // pass.
        m_server.Then(Step::Reply("reply " + std::to_string(i)));
        ASSERT_TRUE(m_client.Request(WString::FromInt(i)));
        EXPECT_EQ(m_client.Reply(), WString::FromNarrow(("reply " + std::to_string(i)).c_str()));
    }
    const auto requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    // The server numbers its connections from 1, so a reconnect would show up here as a 2 as well
    // as in the total below.
    for (const auto& request : requests) EXPECT_EQ(request.connection, 1);
    EXPECT_EQ(m_server.Connections(), 1);
}

TEST_F(HttpClientTest, AHugeReplyIsCutAtTheBoundAndTheClientGoesOn) {
    ASSERT_TRUE(OpenOnServer());
    // That is 52,428,800 bytes, far more than the client keeps. The cut still counts as success:
    // Request returns true and the reply holds exactly the bound.
    m_server.Then(Step::Generated(50LL * 1024 * 1024));
    ASSERT_TRUE(m_client.Request(u"x"));
    ASSERT_EQ(static_cast<int64_t>(m_client.Reply().Length()), HttpClient::kMaxReplyBytes);
    EXPECT_EQ(m_client.Reply()[0], u'A');
    // The generated body runs through A to Z by position, so the byte at offset 27 is 'B'.
    // Checking the last kept character against its offset shows that the kept text is the start of
    // the body with nothing skipped before its end.
    EXPECT_EQ(m_client.Reply()[HttpClient::kMaxReplyBytes - 1],
              static_cast<char16_t>('A' + (HttpClient::kMaxReplyBytes - 1) % 26));
    // The rest was discarded with its connection, not read into the next reply.
    m_server.Then(Step::Reply("STATE=OK%"));
    ASSERT_TRUE(m_client.Request(u"y"));
    EXPECT_EQ(m_client.Reply(), WString(u"STATE=OK%"));
    // The second connection is the price of the cut: on the old one, the unread rest of the body
    // would stand in front of the next reply.
    EXPECT_EQ(m_server.Connections(), 2);
}

// Together with the test above this makes the bound inclusive: a body of kMaxReplyBytes still
// comes back in full length, and only what lies beyond it is dropped.
TEST_F(HttpClientTest, AReplyOfExactlyTheBoundIsKeptWhole) {
    ASSERT_TRUE(OpenOnServer());
    m_server.Then(Step::Generated(HttpClient::kMaxReplyBytes));
    ASSERT_TRUE(m_client.Request(u"x"));
    EXPECT_EQ(static_cast<int64_t>(m_client.Reply().Length()), HttpClient::kMaxReplyBytes);
}

TEST_F(HttpClientTest, ConnectionFailuresFailTheRequestWithoutHangingAndSayWhy) {
    // Refused: nothing listens on the port.
    ASSERT_TRUE(OpenOn("127.0.0.1:" + std::to_string(LoopbackHttpServer::UnusedPort())));
    EXPECT_FALSE(m_client.Request(u"x"));
    EXPECT_TRUE(m_client.Reply().IsEmpty());
    EXPECT_EQ(m_client.LastFailure(), HttpFailure::kRefused);
    // No such host (the .invalid domain never resolves).
    HttpClient nowhere;
    ASSERT_TRUE(nowhere.Open(u"no-such-host.invalid", u"p", u"Content-Type: text/plain", u"POST"));
    EXPECT_FALSE(nowhere.Request(u"x"));
    EXPECT_EQ(nowhere.LastFailure(), HttpFailure::kNoSuchHost);
    // A request that is answered clears the last failure.
    ASSERT_TRUE(OpenOnServer());
    m_server.Then(Step::Reply("STATE=OK%"));
    ASSERT_TRUE(m_client.Request(u"x"));
    EXPECT_EQ(m_client.LastFailure(), HttpFailure::kNone);
}

TEST_F(HttpClientTest, OpenRefusesAnAddressThatIsNoHost) {
    // In turn: no host at all, a blank inside the name, port 0, a port above 65535, a path where
    // only a host belongs, and a line break, which would end the header line and start another
    // one.
    for (const char16_t* host : {u"", u"two words", u"host:0", u"host:99999", u"a/b", u"h\r\nX-Evil: 1"}) {
        HttpClient client;
        EXPECT_FALSE(client.Open(host, u"p", u"Content-Type: text/plain", u"POST")) << WString(host).ToUtf8();
        // A client whose Open was refused behaves like a closed one: it fails the request instead
        // of trying some address.
        EXPECT_FALSE(client.Request(u"x"));
    }
}

TEST_F(HttpClientTest, ConnectToServiceUsesTheServerSetting) {
    // The override has to be in place before ConnectToService runs, because that is where the
    // address is taken from the setting.
    ServerAddress::SetOverride(Wide(m_server.Address()));
    m_server.Then(Step::Reply("STATE=OK%"));
    HttpClient client;
    ASSERT_TRUE(ConnectToService(client));
    EXPECT_EQ(client.Host(), Wide(m_server.Address()));
    EXPECT_EQ(client.ObjectPath(), WString(u"tamon/taGamePort.jsp"));
    EXPECT_EQ(client.Header(), WString(u"Content-Type: application/x-www-form-urlencoded"));
    EXPECT_EQ(client.Verb(), WString(u"POST"));
    ASSERT_TRUE(client.Request(u"cmd=x"));
    // The object path is kept without a leading slash, as checked above; the slash appears only in
    // the path the server receives.
    EXPECT_EQ(m_server.Requests().at(0).path, "/tamon/taGamePort.jsp");
}

TEST_F(HttpClientTest, ClosedClientFailsEveryRequestUntilOpenedAgain) {
    ASSERT_TRUE(OpenOnServer());
    m_client.Close();
    EXPECT_FALSE(m_client.Request(u"x"));
    m_client.Close();  // closing twice is harmless
    // Close is not final: Open makes the same client usable again, and the next request goes
    // through as on a new one.
    ASSERT_TRUE(OpenOnServer());
    m_server.Then(Step::Reply("again"));
    EXPECT_TRUE(m_client.Request(u"x"));
    EXPECT_EQ(m_client.Reply(), WString(u"again"));
}

namespace {

// One reply and what looking up a key in it must give. The value is compared only where found is
// true; in the other rows it is a filler.
struct FieldCase {
    const char16_t* reply;
    const char16_t* key;
    bool found;
    const char16_t* value;
};

class ReplyFieldTest : public ::testing::TestWithParam<FieldCase> {};

}  // namespace

// ReplyField works on the reply the client last received, so each case sends its text through a
// real request first. The out variable starts as "untouched", which tells a failed lookup that
// left it alone from one that emptied it.
TEST_P(ReplyFieldTest, ExtractsTheFirstOccurrence) {
    const FieldCase& c = GetParam();
    LoopbackHttpServer server;
    server.Then(Step::Reply(WString(c.reply).ToUtf8()));
    HttpClient client;
    ASSERT_TRUE(client.Open(Wide(server.Address()), u"p", u"Content-Type: text/plain", u"POST"));
    ASSERT_TRUE(client.Request(u"x"));
    WString value = u"untouched";
    EXPECT_EQ(client.ReplyField(c.key, u"%", value), c.found);
    EXPECT_EQ(value, WString(c.found ? c.value : u"untouched"));
}

// The character after the key is skipped whatever it is, so "STATE:1%" gives "1" just as "="
// would. The terminator counts from the key's end on, though: in "STATE%OK%" the first "%" already
// ends the value, which is therefore empty and not "OK". The key is matched as plain text, so
// "NOSTATE=A%" answers for "STATE".
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyFieldTest,
    ::testing::Values(FieldCase{u"STATE=OK%", u"STATE", true, u"OK"},
                      FieldCase{u"xxSTATE=LOGIN_FAILED%ALIAS=ann%", u"ALIAS", true, u"ann"},
                      FieldCase{u"STATE=%rest%", u"STATE", true, u""},  // "%" right after the separator
                      FieldCase{u"STATE%OK%", u"STATE", true, u""},     // "%" as the separator itself
                      FieldCase{u"STATE=", u"STATE", false, u""},       // no terminator
                      FieldCase{u"STATE=OK", u"STATE", false, u""},     // no terminator
                      FieldCase{u"ALIAS=ann%", u"STATE", false, u""},   // no key
                      FieldCase{u"", u"STATE", false, u""},             // empty reply
                      FieldCase{u"NOSTATE=A%STATE=B%", u"STATE", true, u"A"},  // inside other text
                      FieldCase{u"STATE:1%STATE:2%", u"STATE", true, u"1"},    // first one wins
                      FieldCase{u"STATE", u"STATE", false, u""}));

namespace {

// A request on a server that never answers (or stalls after part of the body), closed from
// another thread: the request must end at once.
struct CloseOutcome {
    bool result;
    // Time from just before Close was called until Request returned in the worker.
    int64_t msAfterClose;
    size_t replyLength;
    HttpFailure failure;
};

// Runs one request in a worker thread, closes the client from this thread and reports how the
// request ended. The step must be one that never completes by itself: the worker reads closedAt
// after Request returns, and that value is set only shortly before Close.
CloseOutcome CloseWhileWaiting(const Step& step, int32_t waitBeforeCloseMs) {
    LoopbackHttpServer server;
    server.Then(step);
    HttpClient client;
    EXPECT_TRUE(client.Open(Wide(server.Address()), u"p", u"Content-Type: text/plain", u"POST"));
    CloseOutcome outcome{};
    Clock::time_point closedAt;
    std::thread worker([&] {
        outcome.result = client.Request(u"x");
        outcome.msAfterClose = MillisecondsSince(closedAt);
        outcome.replyLength = client.Reply().Length();
        outcome.failure = client.LastFailure();
    });
    // Waiting until the server has the request makes sure that Close meets a client that is
    // waiting for a reply and not one that is still connecting.
    EXPECT_TRUE(server.WaitForRequests(1, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(waitBeforeCloseMs));
    // Taken before Close, so that time spent inside Close counts against the limit too.
    closedAt = Clock::now();
    client.Close();
    // Only after the join may the outcome be read here, since the worker fills it in; the join
    // also keeps the client and the server alive for as long as the worker uses them.
    worker.join();
    // The worker starts no further request; one made anyway fails at once.
    EXPECT_FALSE(client.Request(u"y"));
    return outcome;
}

}  // namespace

TEST(HttpClientCloseTest, CloseWhileSendingFailsTheRequestAtOnce) {
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE(run);
        // The pause grows from 20 to 65 ms over the ten runs, so the close does not hit the same
        // moment each time.
        const CloseOutcome outcome = CloseWhileWaiting(Step::Silent(), 20 + run * 5);
        EXPECT_FALSE(outcome.result);
        EXPECT_EQ(outcome.failure, HttpFailure::kAborted);
        // The server never answers, so a return within 100 ms can only come from the close.
        EXPECT_LT(outcome.msAfterClose, 100);
        EXPECT_EQ(outcome.replyLength, 0u);
    }
}

TEST(HttpClientCloseTest, CloseWhileReadingKeepsThePartRead) {
    const std::string body(1000, 'b');
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE(run);
        // The server sends 300 of the 1000 bytes and then stalls; the 150 ms give those bytes time
        // to arrive before the close. As with a connection cut by the server, a part already read
        // makes the request a success.
        const CloseOutcome outcome = CloseWhileWaiting(Step::StallAfter(body, 300), 150);
        EXPECT_TRUE(outcome.result);
        EXPECT_LT(outcome.msAfterClose, 100);
        EXPECT_EQ(outcome.replyLength, 300u);
    }
}

TEST(HttpClientCloseTest, CloseRacingTheRequestNeverHangsOrCrashes) {
    // The close lands anywhere: before the request, while connecting, sending or reading.
    for (int run = 0; run < 30; ++run) {
        LoopbackHttpServer server;
        // A default step is used because the number of requests that get through is not known in
        // advance. The nine bytes at 1 ms each keep a reply under way for about 9 ms.
        server.SetDefault(Step::Drip("STATE=OK%", 1));
        HttpClient client;
        ASSERT_TRUE(client.Open(Wide(server.Address()), u"p", u"Content-Type: text/plain", u"POST"));
        std::thread worker([&] {
            // The results are ignored on purpose: each request may succeed or fail, depending on
            // where the close lands.
            for (int i = 0; i < 3; ++i) client.Request(u"x");
        });
        // The delay runs from 0 to 8.7 ms in steps of 0.3 ms, which spreads the closes over
        // roughly the time the first reply takes.
        std::this_thread::sleep_for(std::chrono::microseconds(run * 300));
        client.Close();
        // A request that Close failed to wake would show here, as a join that does not return.
        worker.join();
    }
}
