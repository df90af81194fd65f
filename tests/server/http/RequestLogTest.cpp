// RequestLog: one line per request, client texts escaped.
#include <gtest/gtest.h>

#include "server/http/HttpMessage.h"
#include "server/http/RequestLog.h"

namespace {

TEST(RequestLogTest, LineHoldsAddressStatusCmdUserStateAndDuration) {
    RequestLog log(nullptr);
    std::string line;
    // The sink receives the finished line in place of the log's normal output; each call
    // overwrites the last, so line holds the latest one.
    log.SetSink([&line](const std::string& written) { line = written; });
    HttpReply reply;
    reply.logCmd = "getTourList";
    reply.logUser = "bob";
    reply.logState = "OK";
    log.Write("10.0.0.7", reply, 1.25);
    // 2026-12-21T13:45:12.345Z 10.0.0.7 200 getTourList user=bob state=OK 1.2ms
    ASSERT_GE(line.size(), 25u);
    // The stamp fills indexes 0 to 23, ending in Z, so the remainder from index 24 can be compared
    // exactly although the time varies. 1.25 is exact in binary and halfway between two tenths; it
    // is written as 1.2.
    EXPECT_EQ(line[10], 'T');
    EXPECT_EQ(line[23], 'Z');
    EXPECT_EQ(line.substr(24), " 10.0.0.7 200 getTourList user=bob state=OK 1.2ms");
}

TEST(RequestLogTest, ClientTextsCannotForgeALine) {
    EXPECT_EQ(RequestLog::Escape(""), "-");
    EXPECT_EQ(RequestLog::Escape("a b\nc\\\"\xC3\xA4"), "a\\x20b\\x0ac\\x5c\\x22\\xc3\\xa4");
    RequestLog log(nullptr);
    std::string line;
    log.SetSink([&line](const std::string& written) { line = written; });
    HttpReply reply;
    reply.logUser = "evil\n2026-01-01T00:00:00.000Z 1.2.3.4 200 getTourList user=admin state=OK";
    log.Write("127.0.0.1", reply, 0);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    // The first space after "user=" must be the one that starts " state=", which proves that the
    // spaces inside the client's text were escaped too and can't start a new field.
    EXPECT_EQ(line.find(' ', line.find("user=")), line.find(" state="));
}

}  // namespace
