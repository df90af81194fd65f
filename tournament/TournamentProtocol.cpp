// TournamentProtocol: request bodies, reply cutting and number reading, and the three commands.
#include "tournament/TournamentProtocol.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "tournament/Base64Url.h"
#include "tournament/CurrentTournament.h"
#include "tournament/HttpClient.h"
#include "tournament/ReplyNote.h"
#include "tournament/ScoreRecord.h"
#include "tournament/ScoreTable.h"
#include "tournament/TournamentList.h"
#include "tournament/TournamentRecord.h"

namespace TournamentProtocol {
namespace {

// Builds the form bodies for the tournament service, sends them through an HttpClient and turns
// the plain-text replies into tournaments, scores and result codes. A command makes its body, lets
// RequestState fetch the state, maps that to a TourResult and, for the two fetching commands, cuts
// the reply into records, fields and numbers only after "OK". What was fetched is stored through
// TournamentList and ScoreTable; the two sending commands load the score table and choose their
// game with GameToSend. The client holds the last reply, so it has to be read before the next
// request.
constexpr int32_t kSecondsPerDay = 86400;
// GetTourList gives this table size to each tournament it stores; it is not read from the reply.
constexpr int32_t kMaxRecords = 10;

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Tests one UTF-8 byte, not a character: bytes from 0x80 up fall outside these ranges, so each
// byte of a non-ASCII character is escaped.
bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
           c == '-' || c == '.' || c == '_';
}

int32_t ClampToInt32(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

WString WithCredentials(const WString& credentials, const WString& command) {
    return credentials.IsEmpty() ? command : credentials + u"&" + command;
}

// Ids reach 4294967295, which a signed 32-bit conversion would turn into -1.
WString Decimal(uint32_t value) {
    return WString::FromNarrow(std::to_string(value).c_str());
}

}  // namespace

WString FormEncode(const WString& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::u16string out;
    // The bytes are taken as unsigned so that the shift and mask below give table indexes from 0
    // to 15. For example U+00E9 is the bytes C3 A9 and becomes "%C3%A9".
    for (unsigned char c : text.ToUtf8()) {
        if (IsUnreserved(c)) {
            out.push_back(c);
        } else if (c == ' ') {
            out.push_back(u'+');
        } else {
            out.push_back(u'%');
            out.push_back(static_cast<char16_t>(kHex[c >> 4]));
            out.push_back(static_cast<char16_t>(kHex[c & 0x0F]));
        }
    }
    return WString(out);
}

WString Credentials(const WString& user, const WString& password) {
    return WString(u"login=") + FormEncode(user) + u"&pass=" + FormEncode(password);
}

WString TourListBody(const WString& credentials) {
    return WithCredentials(credentials,
                           WString(u"cmd=getTourList&productid=") + WString::FromInt(kProductId));
}

WString TourTableBody(const WString& credentials, uint32_t tournamentId) {
    return WithCredentials(credentials, WString(u"cmd=getTourTable&tour=") + Decimal(tournamentId) +
                                            u"&productid=" + WString::FromInt(kProductId));
}

WString TourGameBody(const WString& credentials, uint32_t tournamentId, const ScoreRecord& game) {
    // The service is sent the time in days with a fraction, the inverse of DaysToSeconds: 129600
    // seconds become 1.5. The cast keeps the division from dropping the fraction.
    const double days = static_cast<double>(game.date) / kSecondsPerDay;
    return WithCredentials(credentials, WString(u"cmd=setTourGame&tour=") + Decimal(tournamentId) +
                                            u"&score=" + WString::FromInt(static_cast<int32_t>(game.score)) +
                                            u"&log=" + game.log + u"&time=" + WString::FromDouble(days) +
                                            u"&productid=" + WString::FromInt(kProductId));
}

WString TourReplayBody(const WString& credentials, uint32_t tournamentId, const ScoreRecord& game) {
    return WithCredentials(credentials, WString(u"cmd=setTourReplay&tour=") + Decimal(tournamentId) +
                                            u"&score=" + WString::FromInt(static_cast<int32_t>(game.score)) +
                                            u"&replay=" + Base64Url::Encode(game.replay) + u"&productid=" +
                                            WString::FromInt(kProductId));
}

bool AnnouncesReplays(const HttpClient& client) {
    const WString& reply = client.Reply();
    // Only the head counts, so a tournament title with the same text cannot announce replays.
    // Without a "<" the whole reply is head.
    const int32_t recordsAt = reply.Find(u'<');
    const WString head = recordsAt < 0 ? reply : reply.Left(recordsAt);
    // After the state, so always after a "%".
    return head.Find(WString(u"%REPLAYS=1%")) >= 0;
}

std::vector<WString> CutRecords(const WString& reply) {
    std::vector<WString> records;
    const std::u16string_view text = reply.View();
    size_t from = 0;
    while (from < text.size()) {
        // For "abcd;<br>ef;<br>" the marks at 5 and 12 give "abcd" and "ef", with reading resumed
        // at 9 and 16. Text before the first mark becomes a record too, even if it is only the
        // head, and text after the last mark is dropped. A mark right at the start position gives
        // an empty record; without that case the length would wrap below zero.
        const size_t mark = text.find(u'<', from);
        if (mark == std::u16string_view::npos) break;
        // The record ends one character before its mark.
        records.emplace_back(mark > from ? text.substr(from, mark - from - 1) : std::u16string_view());
        // This may land past the end when the reply stops inside a mark; the loop condition then
        // ends the cutting.
        from = mark + 4;
    }
    return records;
}

bool SplitFields(const WString& record, int32_t count, std::vector<WString>& fields) {
    fields.clear();
    const std::u16string_view text = record.View();
    size_t from = 0;
    // Looks for count - 1 separators. With count 3, "Ann#;120#;3.5" gives "Ann" and "120" here,
    // and the rest from position 10, "3.5", is the last field. Further "#" characters stay in that
    // last field.
    for (int32_t i = 0; i + 1 < count; ++i) {
        const size_t hash = from <= text.size() ? text.find(u'#', from) : std::u16string_view::npos;
        if (hash == std::u16string_view::npos) {
            fields.clear();
            return false;
        }
        fields.emplace_back(text.substr(from, hash - from));
        from = hash + 2;  // the "#" and the one character after it
    }
    // A record ending right at or just after its last "#" leaves the position at or past the end;
    // that gives an empty last field, where substr past the end would throw.
    fields.emplace_back(from < text.size() ? text.substr(from) : std::u16string_view());
    return true;
}

int64_t ReadInteger(const WString& field) {
    const std::u16string_view text = field.View();
    size_t at = 0;
    const bool negative = at < text.size() && text[at] == u'-';
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+')) ++at;
    // Accumulated as a negative number, whose range is one larger, then saturated.
    int64_t value = 0;
    bool saturated = false;
    for (; at < text.size() && IsDigit(text[at]); ++at) {
        const int64_t digit = text[at] - u'0';
        // Tested before multiplying, because signed overflow is undefined. With value at
        // -922337203685477580 the digit 8 still fits and gives exactly the minimum; the digit 9
        // moves the bound to -922337203685477579, so the number saturates.
        if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) {
            saturated = true;
            break;
        }
        value = value * 10 - digit;
    }
    if (saturated)
        return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    if (negative) return value;
    // The minimum has no positive counterpart, so an unsigned 9223372036854775808 becomes the
    // maximum instead of being negated.
    return value == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -value;
}

double ReadFraction(const WString& field) {
    const std::u16string_view text = field.View();
    size_t at = 0;
    std::string number;
    // Only the accepted characters are copied for from_chars. A plus sign is skipped, since
    // from_chars does not take one.
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+')) {
        if (text[at] == u'-') number.push_back('-');
        ++at;
    }
    size_t digits = 0;
    for (; at < text.size() && IsDigit(text[at]); ++at, ++digits)
        number.push_back(static_cast<char>(text[at]));
    if (at < text.size() && text[at] == u'.') {
        number.push_back('.');
        for (++at; at < text.size() && IsDigit(text[at]); ++at, ++digits)
            number.push_back(static_cast<char>(text[at]));
    }
    // Digits on both sides of the point are counted, so ".5" and "5." are numbers while "-", "."
    // and an empty field read as 0.
    if (digits == 0) return 0.0;
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::fixed);
    (void)end;
    if (error == std::errc::result_out_of_range) {
        // Hundreds of digits: past the largest double, or (no digit but 0 before the point) below
        // the smallest.
        const size_t point = number.find('.');
        // Without a point, find gives npos and this is the full number. A whole part that is empty
        // or holds only zeros means the value was too small: "0." with 400 zeros and a 1 gives 0,
        // while a 1 with 400 zeros gives the largest double.
        const std::string whole = number.substr(0, point);
        if (whole.find_first_not_of("-0") == std::string::npos) return 0.0;
        return number[0] == '-' ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
    }
    return error == std::errc() ? value : 0.0;
}

uint32_t ReadUnsigned(const WString& field) {
    const int64_t value = ReadInteger(field);
    if (value < 0) return 0;
    if (value > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

int32_t DaysToSeconds(double days) {
    // The range is checked on the double before the cast, because converting a value outside the
    // range is undefined. 1.5 days give 129600, and -0.00001 days give 0. The first test is
    // negated so that NaN, which fails every comparison, is caught as well.
    const double seconds = std::trunc(days * kSecondsPerDay);
    if (!(seconds >= static_cast<double>(std::numeric_limits<int32_t>::min())))
        return std::numeric_limits<int32_t>::min();  // also NaN, which the reader never gives
    if (seconds > static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(seconds);
}

ReplyNote ReadReplyNote(const HttpClient& client) {
    ReplyNote note;
    client.ReplyField(u"REASON", u"%", note.reason);
    WString lockedFor;
    // The first character must be a digit: ReadInteger would return 0 for other text, which could
    // not be told from a real "0". It also rules out negative values, so only the upper bound
    // needs clamping below.
    if (client.ReplyField(u"LOCKED_FOR", u"%", lockedFor) && !lockedFor.IsEmpty() && IsDigit(lockedFor[0])) {
        const int64_t seconds = ReadInteger(lockedFor);
        note.lockedForSeconds =
            static_cast<int32_t>(std::min<int64_t>(seconds, std::numeric_limits<int32_t>::max()));
    }
    return note;
}

}  // namespace TournamentProtocol

namespace {

using namespace TournamentProtocol;

// The reply's "STATE" value; false when the request failed or the field is missing.
bool RequestState(HttpClient& client, const WString& body, WString& state) {
    // Must return here, because after a failed request the client still holds the previous reply
    // and its old state would be read.
    if (!client.Request(body)) return false;
    return client.ReplyField(u"STATE", u"%", state);
}

// The states every command knows besides "OK".
bool LoginState(const WString& state, TourResult& result) {
    if (state == WString(u"LOGIN_FAILED")) {
        result = TourResult::LoginFailed;
        return true;
    }
    if (state == WString(u"USER_LOCKED")) {
        result = TourResult::UserLocked;
        return true;
    }
    return false;
}

}  // namespace

TourResult GetTourList(HttpClient& client, const WString& credentials) {
    WString state;
    if (!RequestState(client, TourListBody(credentials), state)) return TourResult::Failed;
    TourResult result = TourResult::Failed;
    if (LoginState(state, result)) return result;
    if (state == WString(u"USER_NO_ALIAS")) return TourResult::NoAlias;
    if (state != WString(u"OK")) return TourResult::Failed;
    WString alias;
    // The alias becomes the player name of each new tournament, and GameToSend later matches
    // scores against it. A reply without one stores nothing and still counts as done.
    if (!client.ReplyField(u"ALIAS", u"%", alias)) return TourResult::Ok;

    std::vector<TournamentRecord> received;
    std::vector<WString> fields;
    for (const WString& record : CutRecords(client.Reply())) {
        if (!SplitFields(record, kListFields, fields)) continue;
        TournamentRecord tournament;
        tournament.player = alias;
        tournament.id = ReadUnsigned(fields[0]);
        tournament.title = fields[1];
        // The dates arrive as day offsets: the start counts from now, the end from the start, so
        // the start is computed first. With "-0.5" in field 4 and "7" in field 3, the start is
        // 43200 seconds ago and the end 604800 seconds after it. Both sums are made in 64 bits and
        // then clamped.
        const int64_t now = LocalTimeSeconds();
        tournament.start = ClampToInt32(now + DaysToSeconds(ReadFraction(fields[4])));
        tournament.end =
            ClampToInt32(static_cast<int64_t>(tournament.start) + DaysToSeconds(ReadFraction(fields[3])));
        tournament.seed = ReadUnsigned(fields[6]);
        tournament.maxRecords = kMaxRecords;
        received.push_back(tournament);
    }

    // Tournaments already stored are left untouched, so their dates stay as first computed. An id
    // repeated within the reply is stored once, because AddOrUpdate has put the first one into the
    // list by then.
    TournamentList list;
    list.Load(TournamentsPath());
    for (const TournamentRecord& tournament : received) {
        // Id 0 is the local table, which the service never supplies.
        if (tournament.id == 0 || list.FindById(tournament.id)) continue;
        list.AddOrUpdate(tournament);
    }
    return TourResult::Ok;
}

TourResult GetTourTable(const TournamentRecord& tournament, HttpClient& client, const WString& credentials) {
    WString state;
    if (!RequestState(client, TourTableBody(credentials, tournament.id), state)) return TourResult::Failed;
    TourResult result = TourResult::Failed;
    if (LoginState(state, result)) return result;
    if (state != WString(u"OK")) return TourResult::Failed;

    // The fetched scores are inserted into the table loaded from the registry, not into an empty
    // one, and Save writes the result once after the last insert.
    ScoreTable table;
    table.Load(tournament);
    std::vector<WString> fields;
    for (const WString& record : CutRecords(client.Reply())) {
        if (!SplitFields(record, kTableFields, fields)) continue;
        // Only name, score and date come from the reply; log and replay are not set, which matters
        // to GameToSend.
        auto score = std::make_unique<ScoreRecord>();
        score->playerName = fields[0];
        score->score = ReadUnsigned(fields[1]);
        score->date = DaysToSeconds(ReadFraction(fields[2]));
        table.Insert(score.release());  // the table owns its records
    }
    table.Save();
    return TourResult::Ok;
}

namespace {

// The player's best game in the loaded table when it can be sent (it has a log), else null; a
// lower game of the player is never tried.
const ScoreRecord* GameToSend(const ScoreTable& table, const TournamentRecord& tournament) {
    // Takes the first record under the player's name as the best, so it relies on the table being
    // ordered best first. The search stops there even when that record has no log. The pointer
    // returned refers into the table and is valid only while the table lives.
    for (int32_t i = 0; i < table.Count(); ++i) {
        const ScoreRecord* record = table.RecordAt(i);
        if (record->playerName == tournament.player) return record->log.IsEmpty() ? nullptr : record;
    }
    return nullptr;
}

}  // namespace

bool HasGameToSend(const TournamentRecord& tournament) {
    ScoreTable table;
    table.Load(tournament);
    // Uses the same choice as SetTourGame, so both agree as long as the stored table does not
    // change in between.
    return GameToSend(table, tournament) != nullptr;
}

TourResult SetTourGame(const TournamentRecord& tournament, HttpClient& client, const WString& credentials) {
    // Has to outlive the building of the body, since the chosen game is a record inside it.
    ScoreTable table;
    table.Load(tournament);
    const ScoreRecord* best = GameToSend(table, tournament);
    if (!best) return TourResult::Ok;

    WString state;
    if (!RequestState(client, TourGameBody(credentials, tournament.id, *best), state))
        return TourResult::Failed;
    TourResult result = TourResult::Failed;
    if (LoginState(state, result)) return result;
    if (state == WString(u"OK")) return TourResult::Ok;
    if (state == WString(u"EXPIRED")) return TourResult::Expired;
    if (state == WString(u"GAME_INVALID")) return TourResult::GameInvalid;
    if (state == WString(u"TOUR_UNAVAILABLE") || state == WString(u"GAME_UNAVAILABLE"))
        return TourResult::Unavailable;
    return TourResult::Failed;
}

TourResult SetTourReplay(const TournamentRecord& tournament, HttpClient& client, const WString& credentials) {
    ScoreTable table;
    table.Load(tournament);
    // The same choice as in SetTourGame, so the replay belongs to the game whose score was sent,
    // provided the stored table was not changed between the two commands.
    const ScoreRecord* best = GameToSend(table, tournament);
    if (!best || best->replay.empty()) return TourResult::Ok;

    WString state;
    if (!RequestState(client, TourReplayBody(credentials, tournament.id, *best), state))
        return TourResult::Failed;
    // Login states are not told apart here: "LOGIN_FAILED" and "USER_LOCKED" both end as Failed.
    if (state == WString(u"OK")) return TourResult::Ok;
    if (state == WString(u"GAME_INVALID")) return TourResult::GameInvalid;
    return TourResult::Failed;
}
