// TourProtocol: reading a request, the login, and the three commands.
#include "server/protocol/TourProtocol.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "server/accounts/Authenticator.h"
#include "server/accounts/UserName.h"
#include "server/common/Clock.h"
#include "server/common/RandomSeed.h"
#include "server/common/TimeText.h"
#include "server/http/Router.h"
#include "server/protocol/FieldParse.h"
#include "server/protocol/FormDecode.h"
#include "server/protocol/LogDigest.h"
#include "server/protocol/ReplyText.h"
#include "server/protocol/ReplyWriter.h"
#include "server/storage/Storage.h"
#include "server/verify/Base64Url.h"
#include "server/verify/CountedTable.h"
#include "server/verify/ReplayCommands.h"
#include "server/verify/ReplayStore.h"

namespace {

enum class Command { kList, kTable, kGame, kReplay, kReplayGet };

// A reply that is only a state (and, for people reading it, a reason).
HttpReply StateReply(const std::string& state, const std::string& reason = {}, int status = 200) {
    ReplyWriter writer;
    writer.Field("STATE", state);
    if (!reason.empty()) writer.Field("REASON", SafeReason(reason));
    HttpReply reply;
    reply.status = status;
    reply.body = writer.Text();
    reply.logState = state;
    return reply;
}

HttpReply BadRequest(const std::string& why) {
    return StateReply("BAD_REQUEST", why, 400);
}

// USER_LOCKED; a lockout's also says how many seconds it still lasts (relative, as the list's
// starts are, so a device with a wrong clock still shows the right end). An admin lock
// (lockedUntil 0) lasts until it is lifted and says nothing.
HttpReply LockedReply(int64_t lockedUntil, int64_t now) {
    HttpReply reply = StateReply("USER_LOCKED");
    if (lockedUntil <= 0) return reply;
    ReplyWriter writer;
    writer.Field("STATE", "USER_LOCKED");
    writer.Field("LOCKED_FOR", std::to_string(std::max<int64_t>(1, lockedUntil - now)));
    reply.body = writer.Text();
    return reply;
}

}  // namespace

// Everything a request says, read and checked before anything is done with it.
struct TourProtocol::Parsed {
    Command command = Command::kList;
    std::string cmdText;
    std::string login;
    std::string password;
    int64_t productId = 0;
    int64_t tourId = 0;
    int64_t score = 0;  // the unsigned 32-bit score the signed text stands for
    double days = 0;
    int64_t timeSeconds = 0;
    std::string log;
    std::string replay;  // decoded
    int64_t rank = 0;
};

TourProtocol::TourProtocol(Storage& storage, Authenticator& authenticator, const Clock& clock,
                           GameChecker checker, ProtocolSettings settings)
    : m_storage(storage),
      m_authenticator(authenticator),
      m_clock(clock),
      m_checker(std::move(checker)),
      m_settings(settings),
      m_table(std::make_unique<CountedTable>(storage, nullptr)) {}

TourProtocol::~TourProtocol() = default;

void TourProtocol::UseReplays(ReplayStore& replays, std::function<void()> queued) {
    m_replays = &replays;
    m_table = std::make_unique<CountedTable>(m_storage, &replays);
    m_replayCommands =
        std::make_unique<ReplayCommands>(m_storage, replays, *m_table, m_clock, std::move(queued));
}

void TourProtocol::Register(Router& router) {
    router.Add("POST", kPath, [this](const HttpRequest& request) { return Handle(request); });
}

HttpReply TourProtocol::Handle(const HttpRequest& request) {
    HttpReply reply;
    try {
        reply = Answer(request);
    } catch (const StorageError& failure) {
        std::fprintf(stderr, "PROTOCOL: %s\n", failure.what());
        reply = StateReply("SERVER_ERROR", {}, 503);
        // The log line still says what was asked and by whom (the body decoded once more).
        std::string why;
        if (std::optional<FormFields> form = DecodeForm(request.body, &why)) {
            if (const std::string* cmd = form->Find("cmd")) reply.logCmd = *cmd;
            if (const std::string* login = form->Find("login")) reply.logUser = *login;
        }
    }
    reply.contentType = "text/plain; charset=ISO-8859-1";
    return reply;
}

HttpReply TourProtocol::Answer(const HttpRequest& request) {
    std::string why;
    std::optional<FormFields> form = DecodeForm(request.body, &why);
    if (!form) return BadRequest(why);

    Parsed parsed;
    const std::string* cmd = form->Find("cmd");
    if (!cmd) return BadRequest("no cmd");
    parsed.cmdText = *cmd;
    auto withLog = [&parsed](HttpReply reply) {
        reply.logCmd = parsed.cmdText;
        // A name no account can have goes into the log cut to the length one can.
        reply.logUser = parsed.login.size() > kMaxUserNameBytes
                            ? parsed.login.substr(0, kMaxUserNameBytes) + "..."
                            : parsed.login;
        return reply;
    };
    if (const std::string* login = form->Find("login")) parsed.login = *login;
    if (const std::string* password = form->Find("pass")) parsed.password = *password;
    if (*cmd == "getTourList") {
        parsed.command = Command::kList;
    } else if (*cmd == "getTourTable") {
        parsed.command = Command::kTable;
    } else if (*cmd == "setTourGame") {
        parsed.command = Command::kGame;
    } else if (*cmd == "setTourReplay" && m_replayCommands) {
        parsed.command = Command::kReplay;
    } else if (*cmd == "getTourReplay" && m_replayCommands) {
        parsed.command = Command::kReplayGet;
    } else {
        return withLog(BadRequest("unknown cmd"));
    }

    const std::string* product = form->Find("productid");
    if (!product) return withLog(BadRequest("no productid"));
    auto productId = ParseUnsignedField(*product, UINT32_MAX);
    if (!productId) return withLog(BadRequest("productid is not a number"));
    parsed.productId = static_cast<int64_t>(*productId);

    if (parsed.command != Command::kList) {
        const std::string* tour = form->Find("tour");
        if (!tour) return withLog(BadRequest("no tour"));
        auto tourId = ParseUnsignedField(*tour, UINT32_MAX);
        if (!tourId) return withLog(BadRequest("tour is not a tournament id"));
        parsed.tourId = static_cast<int64_t>(*tourId);
    }
    if (parsed.command == Command::kGame) {
        const std::string* score = form->Find("score");
        const std::string* log = form->Find("log");
        const std::string* time = form->Find("time");
        if (!score) return withLog(BadRequest("no score"));
        if (!log) return withLog(BadRequest("no log"));
        if (!time) return withLog(BadRequest("no time"));
        if (log->size() > m_settings.maxLogBytes) {
            return withLog(BadRequest("log is longer than any game writes (at most " +
                                      std::to_string(m_settings.maxLogBytes) + " bytes)"));
        }
        auto scoreValue = ParseInt32Field(*score);
        if (!scoreValue) return withLog(BadRequest("score is not a signed 32-bit number"));
        // The game keeps scores as unsigned 32-bit numbers and sends their signed form.
        parsed.score = static_cast<int64_t>(static_cast<uint32_t>(static_cast<int32_t>(*scoreValue)));
        auto days = ParseDaysField(*time);
        if (!days) return withLog(BadRequest("time is not a number of days"));
        parsed.days = *days;
        parsed.timeSeconds = static_cast<int64_t>(std::llround(*days * 86400.0));
        parsed.log = *log;
    }
    if (parsed.command == Command::kReplay) {
        const std::string* score = form->Find("score");
        const std::string* replay = form->Find("replay");
        if (!score) return withLog(BadRequest("no score"));
        if (!replay) return withLog(BadRequest("no replay"));
        auto scoreValue = ParseInt32Field(*score);
        if (!scoreValue) return withLog(BadRequest("score is not a signed 32-bit number"));
        parsed.score = static_cast<int64_t>(static_cast<uint32_t>(static_cast<int32_t>(*scoreValue)));
        std::optional<std::string> bytes;
        if (replay->size() <= (m_settings.maxReplayBytes * 4 + 2) / 3) bytes = DecodeBase64Url(*replay);
        if (replay->size() > (m_settings.maxReplayBytes * 4 + 2) / 3 ||
            (bytes && bytes->size() > m_settings.maxReplayBytes)) {
            return withLog(BadRequest("replay is larger than any game's (at most " +
                                      std::to_string(m_settings.maxReplayBytes) + " bytes)"));
        }
        if (!bytes || bytes->empty()) return withLog(BadRequest("replay is not base64url"));
        parsed.replay = std::move(*bytes);
    }
    if (parsed.command == Command::kReplayGet) {
        const std::string* rank = form->Find("rank");
        if (!rank) return withLog(BadRequest("no rank"));
        auto rankValue = ParseUnsignedField(*rank, ProtocolSettings::kTableSize);
        if (!rankValue || *rankValue == 0) {
            return withLog(
                BadRequest("rank is not a number from 1 to " + std::to_string(ProtocolSettings::kTableSize)));
        }
        parsed.rank = static_cast<int64_t>(*rankValue);
    }

    // No account has a longer name: refused before the lockout counts it in the database.
    if (parsed.login.size() > kMaxUserNameBytes) {
        return withLog(StateReply("LOGIN_FAILED", "the user name is longer than any account's"));
    }
    // A login that needs argon2id is answered on the hashing lane: the request is read again
    // there, and nothing has been written yet.
    LoginLane lane = request.lane == HandlerLane::kHashing ? LoginLane::kHashing : LoginLane::kServing;
    LoginResult login = m_authenticator.Login(parsed.login, parsed.password, request.clientAddress, lane);
    if (login.state == LoginState::kNeedsHashing) return HttpReply::RerunOnHashingLane();
    if (login.state == LoginState::kUnavailable) return withLog(StateReply("SERVER_ERROR", {}, 503));
    if (login.state == LoginState::kFailed) return withLog(StateReply("LOGIN_FAILED"));
    if (login.state == LoginState::kLocked) return withLog(LockedReply(login.lockedUntil, m_clock.NowUtc()));
    const Account& account = *login.account;

    switch (parsed.command) {
        case Command::kList:
            return withLog(TourList(parsed, account, login.tournamentsVersion));
        case Command::kTable:
            return withLog(TourTable(parsed));
        case Command::kGame:
            return withLog(TourGame(parsed, account));
        case Command::kReplay:
            return withLog(m_replayCommands->Store(parsed.productId, parsed.tourId, parsed.score,
                                                   parsed.replay, account));
        case Command::kReplayGet:
            return withLog(m_replayCommands->Fetch(parsed.productId, parsed.tourId, parsed.rank));
    }
    return withLog(BadRequest("unknown cmd"));
}

HttpReply TourProtocol::TourList(const Parsed& parsed, const Account& account, int64_t tournamentsVersion) {
    if (parsed.productId != kProductId) return StateReply("GAME_UNAVAILABLE", "unknown product id");
    if (account.alias.empty()) return StateReply("USER_NO_ALIAS");
    int64_t now = m_clock.NowUtc();
    int64_t horizon = now + m_settings.listWindowSeconds;
    // A series is due rarely, but finding out is a read of its own: list requests look at most
    // once a clock second (the serving loop's housekeeping looks as well).
    int64_t advanced = m_seriesAdvancedUtc.load();
    bool added = false;  // tournaments added since the login read the version
    if (advanced != now && m_seriesAdvancedUtc.compare_exchange_strong(advanced, now)) {
        added = m_storage.AdvanceSeries(now, horizon, RandomSeed) > 0;
    }
    ReplyWriter head;
    head.Field("STATE", "OK");
    head.Field("ALIAS", ToLatin1(account.alias));
    HttpReply reply;
    reply.logState = "OK";
    // The version was read with the login, before the tournaments are (see TourListCache.h);
    // what follows the alias is the same for every player.
    const int64_t version = tournamentsVersion;
    if (!added && m_listCache.Append(version, now, head.Text(), &reply.body)) return reply;
    std::vector<Tournament> tournaments = m_storage.ListTournaments(now, horizon);
    ReplyWriter records;
    // Announced only when a listed tournament takes replays, so that otherwise the reply is
    // the one the tournament protocol alone gives. A mode changed by the admin shows at the
    // next clock second, when the cached text is made again.
    if (m_replays &&
        std::any_of(tournaments.begin(), tournaments.end(), [this](const Tournament& tournament) {
            return m_replays->ModeOf(tournament) != ReplayMode::kOff;
        })) {
        records.Field("REPLAYS", "1");
    }
    records.EndHead();
    for (const Tournament& tournament : tournaments) {
        std::string id = std::to_string(tournament.id);
        std::string title = ToLatin1(tournament.title);
        std::string startIso = FormatUtcIso(tournament.startUtc);
        std::string duration = DaysText(tournament.endUtc - tournament.startUtc);
        std::string start = DaysText(tournament.startUtc - now);
        std::string endIso = FormatUtcIso(tournament.endUtc);
        std::string seed = std::to_string(tournament.seed);
        records.Record({id, title, startIso, duration, start, endIso, seed});
    }
    reply.body = head.Text() + records.Text();
    // Records made after this request's own additions would be kept under a version before them.
    if (!added) m_listCache.Store(version, now, records.Text());
    return reply;
}

HttpReply TourProtocol::TourTable(const Parsed& parsed) {
    if (parsed.productId != kProductId) return StateReply("GAME_UNAVAILABLE", "unknown product id");
    std::optional<Tournament> tournament = m_storage.FindTournament(parsed.tourId);
    if (!tournament) return StateReply("TOUR_UNAVAILABLE", "unknown tournament");
    ReplyWriter writer;
    writer.Field("STATE", "OK");
    writer.EndHead();
    for (const CountedEntry& row : m_table->Top(*tournament, ProtocolSettings::kTableSize)) {
        const TableEntry& entry = row.entry;
        std::string alias = ToLatin1(entry.alias);
        std::string score = std::to_string(entry.score);
        std::string days = DaysText(entry.timeSeconds);
        writer.Record({alias, score, days});
    }
    HttpReply reply;
    reply.body = writer.Text();
    reply.logState = "OK";
    return reply;
}

HttpReply TourProtocol::TourGame(const Parsed& parsed, const Account& account) {
    int64_t now = m_clock.NowUtc();
    Submission submission;
    submission.tourId = parsed.tourId;
    submission.accountId = account.id;
    submission.accountName = account.name;
    submission.score = parsed.score;
    submission.timeSeconds = parsed.timeSeconds;
    submission.log = parsed.log;
    submission.logDigest = LogDigest(parsed.log);
    submission.receivedUtc = now;

    // The refusals, in order; the first that applies is the answer.
    std::optional<Tournament> tournament;
    bool accept = false;
    if (parsed.productId != kProductId) {
        submission.state = "GAME_UNAVAILABLE";
        submission.reason = "unknown product id";
    } else if (account.alias.empty()) {
        submission.state = "USER_NO_ALIAS";
        submission.reason = "the player has no alias";
    } else if (!(tournament = m_storage.FindTournament(parsed.tourId))) {
        submission.state = "TOUR_UNAVAILABLE";
        submission.reason = "unknown tournament";
    } else if (parsed.timeSeconds > tournament->endUtc - tournament->startUtc) {
        submission.state = "EXPIRED";
        submission.reason = "the game ended after the tournament's end";
    } else if (now > tournament->endUtc + m_settings.graceSeconds) {
        submission.state = "EXPIRED";
        submission.reason = "the game arrived after the tournament's end and its grace period";
    } else if (now < tournament->startUtc) {
        submission.state = "GAME_INVALID";
        submission.reason = "the game arrived before the tournament's start";
    } else if (parsed.timeSeconds < 0) {
        submission.state = "GAME_INVALID";
        submission.reason = "the game ended before the tournament's start";
    } else if (tournament->startUtc + parsed.timeSeconds > now + ProtocolSettings::kFutureSlackSeconds) {
        submission.state = "GAME_INVALID";
        submission.reason = "the game ended in the future";
    } else {
        ReceivedGame game;
        game.log = parsed.log;
        game.score = parsed.score;
        game.timeDays = parsed.days;
        game.tourStartUtc = tournament->startUtc;
        game.tourEndUtc = tournament->endUtc;
        game.tourSeed = tournament->seed;
        GameVerdict verdict = m_checker ? m_checker(game) : GameVerdict{false, "no game checker"};
        if (verdict.accepted) {
            submission.state = "OK";
            accept = true;
        } else {
            submission.state = "GAME_INVALID";
            submission.reason = verdict.reason.empty() ? "the game's log failed the checks" : verdict.reason;
        }
    }
    m_storage.RecordGame(submission, accept, m_settings.quota);
    if (submission.state == kOverQuotaState) {
        // Not the game's fault: the game keeps it and sends it again at a later synchronisation.
        return StateReply(submission.state, submission.reason, 429);
    }
    HttpReply reply = StateReply(submission.state, submission.reason);
    if (submission.state == "OK") {
        ReplyWriter writer;
        writer.Field("STATE", "OK");
        writer.Field("KEPT", submission.kept ? "1" : "0");
        reply.body = writer.Text();
    }
    return reply;
}
