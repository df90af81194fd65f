// Tests of the tournament protocol: form encoding, reply cutting and number reading as tables,
// and the three commands against the loopback server with a hive of the test's own.
#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Registry.h"
#include "platform/RegistryTempHive.h"
#include "support/LoopbackHttpServer.h"
#include "tournament/Base64Url.h"
#include "tournament/CurrentTournament.h"
#include "tournament/HttpClient.h"
#include "tournament/ScoreRecord.h"
#include "tournament/ScoreTable.h"
#include "tournament/TournamentList.h"
#include "tournament/TournamentProtocol.h"
#include "tournament/TournamentRecord.h"

using namespace TournamentProtocol;
using Step = LoopbackHttpServer::Step;

namespace {

// Already in encoded form: its letters need no escapes, so the text can go in front of a command
// as it stands.
const WString kCredentials = u"login=ann&pass=pw";

// The text passes through c_str(), so it would end at an embedded null character. The tests use it
// for server addresses, which have none.
WString Wide(const std::string& text) {
    return WString::FromNarrow(text.c_str());
}

// Keeps the low byte of each character, which is lossless for the ASCII text an encoder should
// produce. A character left unescaped would still show: U+20AC would become the single byte 0xAC
// and fail the comparison.
std::string Narrow(const WString& text) {
    std::string bytes;
    for (size_t i = 0; i < text.Length(); ++i) bytes.push_back(static_cast<char>(text[i] & 0xFF));
    return bytes;
}

}  // namespace

// Characters outside the safe set are escaped per UTF-8 byte, so U+00E4 gives two escapes. U+1F600
// is two UTF-16 units, which must be joined into one code point first to give its four bytes;
// encoding each half alone would give different bytes.
TEST(FormEncodeTest, KeepsOnlyTheSafeCharacters) {
    const struct {
        const char16_t* text;
        const char* encoded;
    } cases[] = {
        {u"", ""},
        {u"Az09*-._", "Az09*-._"},
        {u"a b", "a+b"},
        {u"&=%+", "%26%3D%25%2B"},
        {u"~!\"#/?<>", "%7E%21%22%23%2F%3F%3C%3E"},
        {u"\u00e4", "%C3%A4"},
        {u"\u20ac", "%E2%82%AC"},
        {u"\U0001F600", "%F0%9F%98%80"},
        {u"\r\n\t", "%0D%0A%09"},
    };
    for (const auto& c : cases) EXPECT_EQ(Narrow(FormEncode(c.text)), c.encoded) << WString(c.text).ToUtf8();
    // The name contains "&" and "=". Without escapes it would end the login field early and add a
    // pass field of its own ahead of the real one.
    EXPECT_EQ(Narrow(Credentials(u"a&pass=x", u"p w")), "login=a%26pass%3Dx&pass=p+w");
}

// A "<" ends a record, the character before it is dropped as the line break, and the three after
// it are passed over. In "x<br><br>" the "x" is therefore the dropped character, and both records
// are empty. Text after the last mark gives no record.
TEST(ReplyRecordsTest, CutsAtEveryMark) {
    const struct {
        const char16_t* reply;
        std::vector<std::u16string> records;
    } cases[] = {
        {u"", {}},
        {u"no mark at all", {}},
        {u"ab\n<br>", {u"ab"}},
        {u"a\n<br>b\n<br>tail", {u"a", u"b"}},
        {u"<br>", {u""}},
        {u"x<br><br>", {u"", u""}},
        {u"x<<<<y\n<br>", {u"", u"y"}},  // the three characters after a "<" are skipped unread
        {u"ab<b", {u"a"}},               // a mark cut short at the end
        {u"STATE=OK%\n<br>1#_2#_3\n<br>", {u"STATE=OK%", u"1#_2#_3"}},
    };
    for (const auto& c : cases) {
        std::vector<std::u16string> got;
        // Converted to std::u16string so that the whole result can be compared with the expected
        // vector in one step.
        for (const WString& record : CutRecords(c.reply)) got.emplace_back(record.View());
        EXPECT_EQ(got, c.records) << WString(c.reply).ToUtf8();
    }
}

// A record of count fields needs count - 1 separators, each a "#" plus whatever character follows
// it. "ann#_500" has one separator where three fields need two, so it is refused, while an empty
// record is valid when one field is asked for.
TEST(ReplyRecordsTest, SplitsFieldsAndRefusesRecordsShortOfSeparators) {
    const struct {
        const char16_t* record;
        int32_t count;
        bool ok;
        std::vector<std::u16string> fields;
    } cases[] = {
        {u"ann#_500#_1.25", 3, true, {u"ann", u"500", u"1.25"}},
        {u"#_#_", 3, true, {u"", u"", u""}},              // empty values
        {u"a#_b#", 3, true, {u"a", u"b", u""}},           // "#" at the very end
        {u"a#_b#_c#_d", 3, true, {u"a", u"b", u"c#_d"}},  // the last field runs to the end
        {u"a#b", 2, true, {u"a", u""}},                   // the character after "#" is skipped
        {u"ann#_500", 3, false, {}},
        {u"", 3, false, {}},
        {u"", 1, true, {u""}},
    };
    for (const auto& c : cases) {
        // Starts with an old entry so that the test sees the output being replaced on success and
        // emptied on refusal. A caller never finds fields of an earlier record in it.
        std::vector<WString> fields = {u"stale"};
        EXPECT_EQ(SplitFields(c.record, c.count, fields), c.ok) << WString(c.record).ToUtf8();
        std::vector<std::u16string> got;
        for (const WString& field : fields) got.emplace_back(field.View());
        EXPECT_EQ(got, c.fields) << WString(c.record).ToUtf8();
    }
}

// Each text goes through all three readers, because they differ at the edges. "-7x" is -7 as an
// integer but 0 as unsigned, and "99999999999" fits int64_t but is cut to 4294967295 as unsigned.
// Text that does not begin with a number gives 0 and no error, so a caller cannot tell it from a
// real 0.
TEST(ReplyNumbersTest, ReadsTheLeadingNumberAndClampsWhatDoesNotFit) {
    const struct {
        const char16_t* field;
        int64_t integer;
        uint32_t unsignedValue;
        double fraction;
    } cases[] = {
        {u"42", 42, 42, 42.0},
        {u"-7x", -7, 0, -7.0},
        {u"+3", 3, 3, 3.0},
        {u"1.25abc", 1, 1, 1.25},
        {u"-0.5", 0, 0, -0.5},
        {u".5", 0, 0, 0.5},
        {u"5.", 5, 5, 5.0},
        {u"-.25", 0, 0, -0.25},
        {u"1e5", 1, 1, 1.0},  // no exponents
        {u"", 0, 0, 0.0},
        {u"-", 0, 0, 0.0},
        {u"abc", 0, 0, 0.0},
        {u" 5", 0, 0, 0.0},  // read from the very start
        {u"4294967295", 4294967295LL, 4294967295u, 4294967295.0},
        {u"3000000000", 3000000000LL, 3000000000u, 3000000000.0},
        {u"99999999999", 99999999999LL, 4294967295u, 99999999999.0},
        {u"99999999999999999999999", std::numeric_limits<int64_t>::max(), 4294967295u, 1e23},
        {u"-99999999999999999999999", std::numeric_limits<int64_t>::min(), 0, -1e23},
        {u"9223372036854775807", std::numeric_limits<int64_t>::max(), 4294967295u, 9223372036854775807.0},
        {u"-9223372036854775808", std::numeric_limits<int64_t>::min(), 0, -9223372036854775808.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WString(c.field).ToUtf8());
        EXPECT_EQ(ReadInteger(c.field), c.integer);
        EXPECT_EQ(ReadUnsigned(c.field), c.unsignedValue);
        // EXPECT_DOUBLE_EQ accepts a difference of up to 4 units in the last place. That leaves
        // room for rounding in values such as 1e23, which no double holds exactly.
        EXPECT_DOUBLE_EQ(ReadFraction(c.field), c.fraction);
    }
    // A fraction of hundreds of digits: past the largest double, or below the smallest.
    EXPECT_EQ(ReadFraction(WString(std::u16string(400, u'9'))), std::numeric_limits<double>::max());
    // The 400 zeros put the digit 1 at 1e-401, far under the smallest positive double of about
    // 4.9e-324, so the result must be exactly 0.
    EXPECT_EQ(ReadFraction(WString(u"0." + std::u16string(400, u'0') + u"1")), 0.0);

    // A day is 86400 seconds, so 1.25 gives 108000, and 0.99999 gives 86399.136, cut to 86399.
    // Large values must be limited before the conversion, since casting a double outside the
    // int32_t range is undefined in C++. For the largest double even the product overflows to
    // infinity, and the result must still be the int32_t maximum.
    const struct {
        double days;
        int32_t seconds;
    } times[] = {
        {1.25, 108000},
        {-0.5, -43200},
        {-2, -172800},
        {7, 604800},
        {0.99999, 86399},  // truncated toward zero
        {-0.99999, -86399},
        {1e10, std::numeric_limits<int32_t>::max()},
        {-1e10, std::numeric_limits<int32_t>::min()},
        {std::numeric_limits<double>::max(), std::numeric_limits<int32_t>::max()},
    };
    for (const auto& t : times) EXPECT_EQ(DaysToSeconds(t.days), t.seconds) << t.days;
}

namespace {

// What a hive holds, as the dump prints it.
std::string HiveDump() {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    std::string error;
    Registry::DumpHive(out, &error);
    // open_memstream sets text and size only on a flush or close, so the stream has to be closed
    // before the string is built. The buffer comes from malloc and stays with the caller, hence
    // the free after the copy.
    fclose(out);
    std::string dump(text, size);
    free(text);
    return dump;
}

// Members are destroyed in reverse order, so the client goes before the server it talks to, and
// the hive goes last. Keep this order when adding members.
class ProtocolTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs its commands on a
    // client that did not open.
    void SetUp() override {
        ASSERT_TRUE(m_client.Open(Wide(m_server.Address()), u"tamon/taGamePort.jsp",
                                  u"Content-Type: application/x-www-form-urlencoded", u"POST"));
    }

    // Returns a copy because the pointer from AddOrUpdate belongs to a list that ends with this
    // function. The copy is what StoreGame and the commands take. maxRecords is not set here, so
    // it keeps its default of 10.
    TournamentRecord StoreTournament(uint32_t id, const char16_t* player, const char16_t* title = u"Cup") {
        TournamentRecord record;
        record.id = id;
        record.player = player;
        record.title = title;
        record.start = 1000;
        record.end = 2000;
        record.seed = 7;
        TournamentList list;
        list.Load(TournamentsPath());
        return *list.AddOrUpdate(record);
    }

    // Loads the stored scores before inserting, so repeated calls add games to a tournament.
    // Saving a table that was not loaded first would leave out the earlier games.
    void StoreGame(const TournamentRecord& tournament, uint32_t score, const char16_t* player,
                   const char16_t* log, int32_t date = 500) {
        ScoreTable table;
        table.Load(tournament);
        ScoreRecord* record = new ScoreRecord;
        record->score = score;
        record->playerName = player;
        record->log = log;
        record->date = date;
        table.Insert(record);
        table.Save();
    }

    // Returns an empty string when nothing was received, because back() on an empty vector is
    // undefined. A missing request then shows up as a failed comparison.
    std::string LastBody() const {
        const auto requests = m_server.Requests();
        return requests.empty() ? std::string() : requests.back().body;
    }

    RegistryTempHive m_hive;
    LoopbackHttpServer m_server;
    HttpClient m_client;
};

}  // namespace

TEST_F(ProtocolTest, BodiesGoOutCharacterForCharacter) {
    // Name and password mix the form's own marks with a two-byte Latin and a two-byte Cyrillic
    // letter, so one unescaped or wrongly encoded character changes the body.
    const WString credentials = Credentials(u"a&b=c d%+\u00e4\u0416", u"p&=%+ \u00e4\u0416");
    const std::string login = "login=a%26b%3Dc+d%25%2B%C3%A4%D0%96&pass=p%26%3D%25%2B+%C3%A4%D0%96";

    // The reply has the OK state but neither an alias nor records, so the commands succeed without
    // adding anything to the hive.
    m_server.SetDefault(Step::Reply("STATE=OK%"));
    EXPECT_EQ(GetTourList(m_client, credentials), TourResult::Ok);
    EXPECT_EQ(LastBody(), login + "&cmd=getTourList&productid=5");
    // With empty credentials the body must begin at "cmd=", without a leading "&".
    EXPECT_EQ(GetTourList(m_client, u""), TourResult::Ok);
    EXPECT_EQ(LastBody(), "cmd=getTourList&productid=5");

    const TournamentRecord cup = StoreTournament(4000000000u, u"ann");
    EXPECT_EQ(GetTourTable(cup, m_client, credentials), TourResult::Ok);
    EXPECT_EQ(LastBody(), login + "&cmd=getTourTable&tour=4000000000&productid=5");

    // The score goes out as a signed 32-bit number: 3000000000 - 4294967296 = -1294967296. The
    // date goes out in days with six decimals: 86399 / 86400 = 0.999988. The log is sent as it is,
    // so its slashes do not become "%2F".
    StoreGame(cup, 3000000000u, u"ann", u"A15/22/A546/", 86399);
    EXPECT_EQ(SetTourGame(cup, m_client, credentials), TourResult::Ok);
    EXPECT_EQ(LastBody(), login +
                              "&cmd=setTourGame&tour=4000000000&score=-1294967296&log=A15/22/A546/"
                              "&time=0.999988&productid=5");
    // The time is the date divided by 86400: 129600 gives 1.500000.
    EXPECT_EQ(TourGameBody(u"", 3, ScoreRecord{12, 129600, u"x", u"", u"1/", {}}),
              WString(u"cmd=setTourGame&tour=3&score=12&log=1/&time=1.500000&productid=5"));
    // A negative date keeps its sign: -43200 / 86400 = -0.500000.
    EXPECT_EQ(TourGameBody(u"", 3, ScoreRecord{12, -43200, u"x", u"", u"1/", {}}),
              WString(u"cmd=setTourGame&tour=3&score=12&log=1/&time=-0.500000&productid=5"));
}

// The replay command's body: the score in the game command's signed form, the replay in
// base64url without padding, whatever the last group's length.
TEST(ReplayBodyTest, TheReplayGoesAsBase64UrlWithoutPadding) {
    const struct {
        std::vector<uint8_t> bytes;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{0xFB}, "-w"},
        {{0xFB, 0xFF}, "-_8"},
        {{0xFB, 0xFF, 0xBF}, "-_-_"},
        {{'Q', 'O', 'R', 0, 1}, "UU9SAAE"},
    };
    // The single byte 0xFB is 11111011 in binary. Its first six bits, 111110, are 62 and give "-";
    // the other two, filled up with zeros to 110000, are 48 and give "w". The cases cover one, two
    // and three bytes in the last group, and the two characters that differ from plain base64.
    for (const auto& c : cases) EXPECT_EQ(Base64Url::Encode(c.bytes).ToUtf8(), c.text) << c.text;
    // The replay bytes encode to "-_8", which has both special characters. Both are in
    // FormEncode's safe set, so they can stand in the body without escapes, unlike the "+" of
    // plain base64, which a form reads as a space.
    ScoreRecord game{3000000000u, 0, u"x", u"", u"1/", {0xFB, 0xFF}};
    EXPECT_EQ(
        TourReplayBody(u"login=a&pass=b", 4000000000u, game),
        WString(
            u"login=a&pass=b&cmd=setTourReplay&tour=4000000000&score=-1294967296&replay=-_8&productid=5"));
}

// A record needs seven fields. The fourth is the length in days and the fifth is the start in days
// from now, so "7" and "-2" give a start two days ago and an end seven days after that start.
TEST_F(ProtocolTest, ListStoresNewTournamentsFromTheReply) {
    StoreTournament(20, u"bob", u"Old");
    m_server.Then(
        Step::Reply("STATE=OK%ALIAS=ann%\n<br>"
                    "17#_Cup#_-#_7#_-2#_-#_12345\n<br>"
                    "18#_Half#_-#_1.5#_-0.5#_-#_99\n<br>"
                    "20#_New title#_-#_1#_1#_-#_5\n<br>"        // already stored: left as it is
                    "17#_Again#_-#_1#_1#_-#_5\n<br>"            // the first record of an id wins
                    "21#_Short#_-#_1#_1\n<br>"                  // lacks separators: skipped
                    "\n<br>"                                    // empty: skipped
                    "x#_Zero#_-#_1#_1#_-#_5\n<br>"              // no number: id 0, the local table's
                    "99999999999#_Big#_-#_1e3#_0#_-#_-5\n<br>"  // clamped id and seed
                    "22#_Tail#_-#_1#_1#_-#_1"));                // after the last mark: no record
    // The start is worked out from the clock during the call, so its exact value is unknown.
    // Taking the time before and after gives the limits that start + 172800 must lie between.
    const int32_t before = LocalTimeSeconds();
    ASSERT_EQ(GetTourList(m_client, kCredentials), TourResult::Ok);
    const int32_t after = LocalTimeSeconds();

    TournamentList list;
    list.Load(TournamentsPath());
    // The four are id 20 from before the call, the new ids 17 and 18, and the clamped 4294967295.
    ASSERT_EQ(list.Count(), 4);
    const TournamentRecord* cup = list.FindById(17);
    ASSERT_NE(cup, nullptr);
    EXPECT_EQ(cup->title, WString(u"Cup"));
    EXPECT_EQ(cup->player, WString(u"ann"));
    EXPECT_GE(cup->start + 172800, before);
    EXPECT_LE(cup->start + 172800, after);
    // Both ends are based on the same moment, so their difference is exact whatever the clock
    // shows: 7 * 86400 = 604800.
    EXPECT_EQ(cup->end - cup->start, 604800);
    EXPECT_EQ(cup->seed, 12345u);
    // The reply carries no such number, so this is the default of the record.
    EXPECT_EQ(cup->maxRecords, 10);
    const TournamentRecord* half = list.FindById(18);
    ASSERT_NE(half, nullptr);
    EXPECT_GE(half->start + 43200, before);
    EXPECT_LE(half->start + 43200, after);
    EXPECT_EQ(half->end - half->start, 129600);
    const TournamentRecord* old = list.FindById(20);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->title, WString(u"Old"));
    EXPECT_EQ(old->player, WString(u"bob"));
    EXPECT_EQ(old->start, 1000);
    EXPECT_EQ(old->seed, 7u);
    const TournamentRecord* big = list.FindById(4294967295u);
    ASSERT_NE(big, nullptr);
    // The field "-5" is read as unsigned, which turns a negative number into 0.
    EXPECT_EQ(big->seed, 0u);
    EXPECT_EQ(big->end - big->start, 86400);  // "1e3" reads as 1
    // The record with "x" as its id reads as 0. Storing it would let a reply put a tournament in
    // the place of the local table, so it has to be dropped.
    EXPECT_EQ(list.FindById(0), nullptr);
}

TEST_F(ProtocolTest, ListStatesAndFailuresStoreNothing) {
    // This record would be stored under an accepted state with an alias, as the previous test
    // shows. The cases below therefore fail only because of what precedes it or is missing.
    const std::string records = "\n<br>17#_Cup#_-#_7#_-2#_-#_12345\n<br>";
    const struct {
        std::string reply;
        int32_t status;
        TourResult result;
    } cases[] = {
        {"STATE=LOGIN_FAILED%ALIAS=ann%" + records, 200, TourResult::LoginFailed},
        {"STATE=USER_LOCKED%ALIAS=ann%" + records, 200, TourResult::UserLocked},
        {"STATE=USER_NO_ALIAS%ALIAS=ann%" + records, 200, TourResult::NoAlias},
        {"STATE=EXPIRED%ALIAS=ann%" + records, 200, TourResult::Failed},
        {"STATE=ok%ALIAS=ann%" + records, 200, TourResult::Failed},
        {"STATE=OK" + records, 200, TourResult::Failed},  // no terminator: no state
        {"ALIAS=ann%" + records, 200, TourResult::Failed},
        {"", 200, TourResult::Failed},
        {"<html>Internal error</html>", 500, TourResult::Failed},
        {"STATE=OK%" + records, 200, TourResult::Ok},  // no alias: nothing stored
    };
    // Puts one tournament in the hive, so the dump would also reveal a command that removes or
    // alters existing data and not just one that adds some.
    StoreTournament(5, u"bob");
    const std::string stored = HiveDump();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // Then queues the reply for the next request, so it has to come before the command in each
        // round.
        m_server.Then(Step::Reply(c.reply, c.status));
        EXPECT_EQ(GetTourList(m_client, kCredentials), c.result);
        EXPECT_EQ(HiveDump(), stored);
    }
    m_server.Then(Step::Silent());
    // With the client closed the command must report Failed and leave the hive as it was.
    m_client.Close();
    EXPECT_EQ(GetTourList(m_client, kCredentials), TourResult::Failed);
    EXPECT_EQ(HiveDump(), stored);
}

// The reply's scores are merged with the stored ones and do not replace them. The table is then
// read in order of falling score, which is why "ann" with 600 stands between 700 and 500.
TEST_F(ProtocolTest, TableStoresTheServicesScoresUpToMaxRecords) {
    const TournamentRecord cup = StoreTournament(17, u"ann");
    StoreGame(cup, 600, u"ann", u"A1/");
    // "0.5" and "1.25" are days and become 43200 and 108000 seconds. "bad record" has no
    // separators and is skipped without stopping the records behind it.
    std::string reply = "STATE=OK%\n<br>bob#_700#_0.5\n<br>cy#_500#_1.25\n<br>bad record\n<br>";
    // Both lines test the limits: 5000000000 is cut to 4294967295 and its date to the int32_t
    // maximum, while a score of -3 becomes 0 and its date of -0.5 days stays negative at -43200.
    reply += "big#_5000000000#_99999999999\n<br>neg#_-3#_-0.5\n<br>";
    m_server.Then(Step::Reply(reply));
    ASSERT_EQ(GetTourTable(cup, m_client, kCredentials), TourResult::Ok);

    ScoreTable table;
    table.Load(cup);
    const struct {
        const char16_t* player;
        uint32_t score;
        int32_t date;
        const char16_t* log;
    } expected[] = {
        {u"big", 4294967295u, std::numeric_limits<int32_t>::max(), u""},
        {u"bob", 700, 43200, u""},
        {u"ann", 600, 500, u"A1/"},
        {u"cy", 500, 108000, u""},
        {u"neg", 0, -43200, u""},
    };
    // One game stored before plus four usable records from the reply. This is an ASSERT because
    // the loop below dereferences five entries.
    ASSERT_EQ(table.Count(), 5);
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table.RecordAt(i)->playerName, WString(expected[i].player));
        EXPECT_EQ(table.RecordAt(i)->score, expected[i].score);
        EXPECT_EQ(table.RecordAt(i)->date, expected[i].date);
        // Scores from the service carry no log, and the log of the game already stored must
        // survive the merge.
        EXPECT_EQ(table.RecordAt(i)->log, WString(expected[i].log));
    }

    // Twelve more scores: only max records entries stay stored.
    reply = "STATE=OK%\n<br>";
    // The scores 1000 to 1011 all beat the earlier ones. With the five already stored that makes
    // 17 candidates for 10 places.
    for (int i = 0; i < 12; ++i)
        reply += "p" + std::to_string(i) + "#_" + std::to_string(1000 + i) + "#_1\n<br>";
    m_server.Then(Step::Reply(reply));
    ASSERT_EQ(GetTourTable(cup, m_client, kCredentials), TourResult::Ok);
    // Loads into a table that still holds five entries. The count of 10 shows that Load replaces
    // the contents and does not add to them.
    table.Load(cup);
    EXPECT_EQ(table.Count(), 10);
}

TEST_F(ProtocolTest, TableStatesAndFailuresStoreNothing) {
    const TournamentRecord cup = StoreTournament(17, u"ann");
    StoreGame(cup, 600, u"ann", u"A1/");
    const std::string records = "\n<br>bob#_700#_0.5\n<br>";
    // The commands map states differently. USER_NO_ALIAS gives NoAlias for the list but Failed
    // here, and GAME_INVALID has its own result only for a sent game, so the mapping cannot simply
    // be shared.
    const struct {
        std::string reply;
        TourResult result;
    } cases[] = {
        {"STATE=LOGIN_FAILED%" + records, TourResult::LoginFailed},
        {"STATE=USER_LOCKED%" + records, TourResult::UserLocked},
        {"STATE=USER_NO_ALIAS%" + records, TourResult::Failed},
        {"STATE=GAME_INVALID%" + records, TourResult::Failed},
        {"STATE" + records, TourResult::Failed},
        {records, TourResult::Failed},
    };
    // Taken after the setup has stored its data and before the first command, so that any later
    // difference is due to a command.
    const std::string stored = HiveDump();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        m_server.Then(Step::Reply(c.reply));
        EXPECT_EQ(GetTourTable(cup, m_client, kCredentials), c.result);
        EXPECT_EQ(HiveDump(), stored);
    }
    // Nothing listens on this port. Open must still succeed, which puts the failure in the
    // command, where it has to come back as Failed.
    HttpClient refused;
    ASSERT_TRUE(refused.Open(Wide("127.0.0.1:" + std::to_string(LoopbackHttpServer::UnusedPort())), u"p",
                             u"Content-Type: text/plain", u"POST"));
    EXPECT_EQ(GetTourTable(cup, refused, kCredentials), TourResult::Failed);
    EXPECT_EQ(HiveDump(), stored);
}

TEST_F(ProtocolTest, GameSendsTheBestStoredGameOfThePlayerOnly) {
    const TournamentRecord cup = StoreTournament(17, u"ann");
    m_server.SetDefault(Step::Reply("STATE=OK%"));
    // No game of the player (another player's, and a case-different name, do not count).
    StoreGame(cup, 900, u"bob", u"B/");
    // The games of "bob" and "Ann" score higher than those stored later for "ann", so a name
    // filter that is missing or ignores case would send one of them.
    StoreGame(cup, 800, u"Ann", u"C/");
    // Having nothing to send counts as Ok, so the result alone does not show whether a game went
    // out; the tests look at the request count.
    EXPECT_EQ(SetTourGame(cup, m_client, kCredentials), TourResult::Ok);
    EXPECT_EQ(m_server.Requests().size(), 0u);

    // Two games: the higher one goes.
    StoreGame(cup, 300, u"ann", u"LOW/");
    StoreGame(cup, 400, u"ann", u"HIGH/");
    EXPECT_EQ(SetTourGame(cup, m_client, kCredentials), TourResult::Ok);
    ASSERT_EQ(m_server.Requests().size(), 1u);
    // The "&" on both sides of the search text makes score and log match in full, so a score of
    // 4000 would not pass as 400.
    EXPECT_NE(LastBody().find("&score=400&log=HIGH/&"), std::string::npos) << LastBody();

    // The best game without a log: nothing is sent, the lower one is not tried.
    StoreGame(cup, 500, u"ann", u"");
    // The game with 500 is now the best one. Its empty log ends the command with Ok, and the
    // request count stays at 1 from the step before.
    EXPECT_EQ(SetTourGame(cup, m_client, kCredentials), TourResult::Ok);
    EXPECT_EQ(m_server.Requests().size(), 1u);
}

TEST_F(ProtocolTest, GameStatesMapAndNothingStoredChanges) {
    const TournamentRecord cup = StoreTournament(17, u"ann");
    // A game with a log has to be stored first. Without one SetTourGame returns Ok before sending,
    // and the queued replies would never be used.
    StoreGame(cup, 400, u"ann", u"A1/");
    // Both UNAVAILABLE states give the same result. States this command does not know, and a reply
    // without any state, give Failed.
    const struct {
        const char* reply;
        TourResult result;
    } cases[] = {
        {"STATE=OK%", TourResult::Ok},
        {"STATE=EXPIRED%", TourResult::Expired},
        {"STATE=GAME_INVALID%", TourResult::GameInvalid},
        {"STATE=LOGIN_FAILED%", TourResult::LoginFailed},
        {"STATE=USER_LOCKED%", TourResult::UserLocked},
        {"STATE=TOUR_UNAVAILABLE%", TourResult::Unavailable},
        {"STATE=GAME_UNAVAILABLE%", TourResult::Unavailable},
        {"STATE=USER_NO_ALIAS%", TourResult::Failed},
        {"STATE=SOMETHING%", TourResult::Failed},
        {"nothing", TourResult::Failed},
    };
    const std::string stored = HiveDump();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        m_server.Then(Step::Reply(c.reply));
        EXPECT_EQ(SetTourGame(cup, m_client, kCredentials), c.result);
        EXPECT_EQ(HiveDump(), stored);
    }
    // The loop's replies are used up. What remains is the failure before any reply, which must
    // leave the stored game in place for another attempt.
    m_client.Close();
    EXPECT_EQ(SetTourGame(cup, m_client, kCredentials), TourResult::Failed);
    EXPECT_EQ(HiveDump(), stored);
}
