// The password appears in no request-log line, no reply and no byte of the database: after a
// session of every command (good and bad logins, a lockout, games), every place is searched
// for the password, its form encoding, and a long piece of it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/server/support/ProtocolFixture.h"

namespace {

class SecretScanTest : public ProtocolFixture {};

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST_P(SecretScanTest, ThePasswordIsInNoLogReplyOrDatabaseByte) {
    const std::string password = "Zq7-Secret-Horse-Battery";
    const std::string wrongGuess = "Zq7-Secret-Horse-Batterx";
    harness->AddUser("carol", password, "Carol");
    int64_t tour = harness->AddTournament("cup", -86400, 7 * 86400);
    std::string good = Credentials("carol", password);
    std::string bad = Credentials("carol", wrongGuess);
    std::vector<std::string> replies;
    auto post = [&](const std::string& body) { replies.push_back(client->Post(body).body); };
    post(ListBody(good));
    post(TableBody(good, tour));
    post(GameBody(good, tour, 500, kGoodLog, 600));
    post(GameBody(good, tour, 100, "A10/DEAD/", 600));
    post(GameBody(good, tour + 5, 100, kGoodLog, 600));
    post(good + "&cmd=nonsense&productid=5");
    post(good + "&cmd=setTourGame&tour=x&productid=5");
    for (int i = 0; i < 6; ++i) post(ListBody(bad));
    post(ListBody(good));  // locked now
    // Passwords typed into the user field end up in logs as the user: not what is tested here.
    harness->Server().Stop();

    std::vector<std::string> needles = {password, FormEncode(password), password.substr(4, 12), wrongGuess};
    std::vector<std::pair<std::string, std::string>> places;
    for (const std::string& line : harness->LogLines()) places.emplace_back("log line", line);
    for (const std::string& reply : replies) places.emplace_back("reply", reply);
    for (const auto& path : GetParam().files(harness->Dir())) {
        if (std::filesystem::exists(path)) places.emplace_back(path.string(), ReadBytes(path));
    }
    ASSERT_GE(harness->LogLines().size(), 14u);
    for (const auto& [where, text] : places) {
        for (const std::string& needle : needles) {
            EXPECT_EQ(text.find(needle), std::string::npos) << "found in " << where;
        }
    }
    // The log line has what it should: address, cmd, user, state, duration.
    EXPECT_NE(harness->LogLines()[0].find(" 127.0.0.1 200 getTourList user=carol state=OK "),
              std::string::npos)
        << harness->LogLines()[0];
}

INSTANTIATE_TEST_SUITE_P(Engines, SecretScanTest, ::testing::ValuesIn(StorageEngines()),
                         [](const auto& info) { return EngineName(info.param); });

}  // namespace
