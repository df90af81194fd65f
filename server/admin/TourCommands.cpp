// TourCommands: tournaments, series and received games from the command line.
#include "server/admin/TourCommands.h"

#include <cmath>
#include <iomanip>
#include <ostream>

#include "server/admin/AdminCli.h"
#include "server/admin/ArgList.h"
#include "server/common/Clock.h"
#include "server/common/RandomSeed.h"
#include "server/common/TimeText.h"
#include "server/protocol/FieldParse.h"
#include "server/protocol/ReplyText.h"
#include "server/protocol/TourProtocol.h"
#include "server/storage/Storage.h"
#include "server/verify/ReplayStore.h"
#include "server/verify/ReplayStoreFactory.h"

// Carries out the `tour` subcommands and `submissions`, which manage tournaments and list the
// games received. RunTourCommand picks the options a subcommand knows, parses the words and hands
// them to one handler. A handler checks its arguments first, then opens the database through the
// context, and reaches the replay data through a separate ReplayStore on the same path. Results go
// to context.out and the exit code is returned. A StorageError that leaves a handler is turned
// into a failure message by the two Run functions, so the handlers need not catch it; SetMode
// alone does, because by then the tournament exists.
const char* const kTourHelp =
    "Usage: quellorbit-server [--db PATH] tour SUBCOMMAND\n"
    "  tour add --title T --start \"YYYY-MM-DD HH:MM\" --days D [--seed N]\n"
    "           [--repeat daily|weekly|N] [--replays required|preferred|off]\n"
    "                   a tournament of D days (a fraction is allowed: 0.5; a minute at least)\n"
    "                   from the start (local time, or \"now\"; a start in the past is taken,\n"
    "                   with a warning); a random seed unless --seed is given. With\n"
    "                   --repeat it is a series: every day, week or N days the next one starts\n"
    "                   with the same title and duration and a fresh random seed (the period\n"
    "                   must be at least the duration; equal, the next starts as one ends).\n"
    "                   --replays (required unless given): a game counts in the table only\n"
    "                   once the server re-played its replay to the same score (required),\n"
    "                   every game counts and verified ones are marked (preferred), or\n"
    "                   replays are not asked for (off: for games that send none)\n"
    "  tour show ID     a tournament's times, seed, replay mode and its replays' states\n"
    "  tour replays ID required|preferred|off   change a tournament's replay mode (its\n"
    "                   series' later tournaments too)\n"
    "  tour list [--all]  the tournaments running or starting within 7 days (--all: every one)\n"
    "  tour table ID    the best games of a tournament\n"
    "  tour end ID      end a tournament now; a series ends with it, and its tournaments that\n"
    "                   have not started yet are removed (the command names them)\n"
    "Titles: 1 to 40 Latin-1 characters, none of % # < = | and no control characters.\n"
    "Times are shown in this machine's time zone, with the zone's abbreviation.\n";

// The 50 in this text is written out separately from the default of `limit` in
// RunSubmissionsCommand; a change to one needs the other.
const char* const kSubmissionsHelp =
    "Usage: quellorbit-server [--db PATH] submissions [--tour ID] [--limit N] [--state]\n"
    "Every game received, newest first (50 unless --limit says otherwise), accepted or refused,\n"
    "with the reason of a refusal. Without --tour, then the games counted but not kept (an\n"
    "account's games beyond its quota of the hour): how many, and the last one's state, digest\n"
    "and reason. With --state: the replays instead, how many are pending, verified, refused\n"
    "and unverifiable, and the latest with their state and reason.\n";

namespace {

// Zero is refused because it has a meaning of its own in this code: as a tournament id it selects
// all tournaments in the submissions listing, and as a series id it marks a tournament outside any
// series.
std::optional<int64_t> ParseId(const std::string& text) {
    auto id = ParseUnsignedField(text, UINT32_MAX);
    if (!id || *id == 0) return std::nullopt;
    return static_cast<int64_t>(*id);
}

// The column width of a time with its zone ("2026-12-21 18:00 CEST" and room for longer names).
constexpr int kTimeWidth = 24;

// "%g" drops trailing zeros, so 604800 seconds give "7" and 43200 give "0.5".
std::string Days(int64_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(seconds) / 86400.0);
    return text;
}

// Sets the replay mode of a new tournament (and of its series); says what to do when it fails.
bool SetMode(const AdminContext& context, int64_t tourId, int64_t seriesId, ReplayMode mode) {
    // The error is caught here and not left to RunTourCommand, since the tournament has already
    // been stored. A bare storage message would suggest that nothing was added, and a second `tour
    // add` would then make a duplicate.
    try {
        std::unique_ptr<ReplayStore> replays = OpenReplayStore(context.db);
        // A seriesId of 0 means a single tournament, which has no series mode to set.
        if (seriesId != 0) replays->SetSeriesMode(seriesId, mode);
        replays->SetTournamentMode(tourId, mode);
        return true;
    } catch (const StorageError& failure) {
        context.err << "quellorbit-server: tournament " << tourId
                    << " was added, but its replay mode was not set (" << failure.what()
                    << "): it is off until `tour replays " << tourId << " " << ReplayModeText(mode)
                    << "` sets it\n";
        return false;
    }
}

// Shared by `tour show` and `submissions --state`, so both word the four states alike.
std::string CountsText(const ReplayCounts& counts) {
    return std::to_string(counts.pending) + " pending, " + std::to_string(counts.verified) + " verified, " +
           std::to_string(counts.refused) + " refused, " + std::to_string(counts.unverifiable) +
           " unverifiable";
}

int Show(const AdminContext& context, const ArgList& args) {
    // The subcommand is itself the first positional word, so "show 12" makes two and the id is at
    // index 1. The other handlers count the same way.
    if (args.Positional().size() != 2) return context.Usage("usage: tour show ID");
    auto id = ParseId(args.Positional()[1]);
    if (!id) return context.Usage("the tournament id must be a number from 1 up");
    auto storage = context.OpenDb();
    if (!storage) return kExitFailure;
    auto tournament = storage->FindTournament(*id);
    if (!tournament) return context.Fail("no tournament " + args.Positional()[1]);
    std::unique_ptr<ReplayStore> replays = OpenReplayStore(context.db);
    // The mode is asked for with the whole tournament, not just its id, while the counts below
    // need the id alone.
    ReplayMode mode = replays->ModeOf(*tournament);
    context.out << "tournament " << tournament->id << ": " << tournament->title << "\n"
                << "  " << FormatLocalTimeWithZone(tournament->startUtc) << " to "
                << FormatLocalTimeWithZone(tournament->endUtc) << ", seed " << tournament->seed << "\n";
    // The series line is left out for a tournament that stands alone.
    if (tournament->seriesId != 0) context.out << "  series " << tournament->seriesId << "\n";
    context.out << "  replays " << ReplayModeText(mode) << ": " << CountsText(replays->Counts(tournament->id))
                << "\n"
                << "  players with an accepted game " << storage->CountPlayers(tournament->id)
                << ", with a verified game " << replays->CountVerifiedPlayers(tournament->id)
                << "; games received " << storage->CountSubmissions(tournament->id) << "\n";
    return kExitOk;
}

// Changes the mode of an existing tournament. Both the id and the mode are checked before the
// database is opened, so a mistyped mode changes nothing. A StorageError here goes up to
// RunTourCommand, unlike in Add, because no new tournament has to be explained.
int Replays(const AdminContext& context, const ArgList& args) {
    if (args.Positional().size() != 3) return context.Usage("usage: tour replays ID required|preferred|off");
    auto id = ParseId(args.Positional()[1]);
    if (!id) return context.Usage("the tournament id must be a number from 1 up");
    auto mode = ParseReplayMode(args.Positional()[2]);
    if (!mode) return context.Usage("the replay mode must be required, preferred or off");
    auto storage = context.OpenDb();
    if (!storage) return kExitFailure;
    // The lookup does more than prove that the id exists: it supplies the seriesId that decides
    // whether the series' mode changes too.
    auto tournament = storage->FindTournament(*id);
    if (!tournament) return context.Fail("no tournament " + args.Positional()[1]);
    std::unique_ptr<ReplayStore> replays = OpenReplayStore(context.db);
    replays->SetTournamentMode(tournament->id, *mode);
    if (tournament->seriesId != 0) replays->SetSeriesMode(tournament->seriesId, *mode);
    context.out << "tournament " << tournament->id << ": replays " << ReplayModeText(*mode)
                << (tournament->seriesId != 0 ? " (and the series' tournaments still to come)" : "") << "\n";
    return kExitOk;
}

// Checks every option before the database is opened, so a refused command stores nothing. Then it
// creates either a series with its first tournament or a single tournament, sets the replay mode,
// prints the result and, last, warns about a start in the past.
int Add(const AdminContext& context, const ArgList& args) {
    if (args.Positional().size() != 1)
        return context.Usage("usage: tour add --title T --start TIME --days D");
    auto title = args.Value("title");
    auto start = args.Value("start");
    auto days = args.Value("days");
    if (!title) return context.Usage("tour add needs --title");
    if (!start) return context.Usage("tour add needs --start \"YYYY-MM-DD HH:MM\"");
    if (!days) return context.Usage("tour add needs --days");
    // An empty result means that the title is fine; otherwise the text continues the sentence "the
    // title ...".
    if (std::string problem = ReplyTextProblem(*title, kMaxTitleChars); !problem.empty()) {
        return context.Usage("the title " + problem);
    }
    // The clock is read once. The same `now` serves as the start for "now" and as the measure for
    // the warning at the end, so a start given as "now" cannot be reported as past.
    int64_t now = SystemClock().NowUtc();
    std::optional<int64_t> startUtc = *start == "now" ? std::optional<int64_t>(now) : ParseLocalTime(*start);
    if (!startUtc) return context.Usage("--start must be \"YYYY-MM-DD HH:MM\" (local time) or now");
    // The shortest tournament is a minute: 0.0007 days, the fraction that the message shows.
    auto dayCount = ParseDaysField(*days);
    // Rounding to whole seconds lets the advertised minimum through: 0.0007 * 86400 is 60.48,
    // which becomes 60. With 0.0006 it is 51.84, which becomes 52 and is refused. Unreadable text
    // gives 0 here and is caught by the first test below.
    int64_t duration = dayCount ? static_cast<int64_t>(std::llround(*dayCount * 86400.0)) : 0;
    if (!dayCount || duration < 60 || *dayCount > 3650)
        return context.Usage(
            "--days must be a number of days from 0.0007 (a minute) to 3650; a fraction "
            "is allowed: 0.5 is 12 hours");
    // Stays in force when --replays is not given, as the help text promises.
    ReplayMode mode = ReplayMode::kRequired;
    if (auto modeText = args.Value("replays")) {
        auto parsed = ParseReplayMode(*modeText);
        if (!parsed) return context.Usage("--replays must be required, preferred or off");
        mode = *parsed;
    }
    uint32_t seed = RandomSeed();
    if (auto seedText = args.Value("seed")) {
        // Unlike an id, a seed may be 0. The upper bound makes the cast to 32 bits lossless.
        auto value = ParseUnsignedField(*seedText, UINT32_MAX);
        if (!value) return context.Usage("--seed must be a number from 0 to 4294967295");
        seed = static_cast<uint32_t>(*value);
    }
    // Zero means no --repeat; the code below tells a series from a single tournament by this value
    // alone.
    int64_t period = 0;
    if (auto repeat = args.Value("repeat")) {
        if (*repeat == "daily") {
            period = 86400;
        } else if (*repeat == "weekly") {
            period = 7 * 86400;
        } else {
            auto count = ParseUnsignedField(*repeat, 3650);
            // A count of 0 has to be refused here: it would leave the period at 0, which stands
            // for a tournament without a series.
            if (!count || *count == 0)
                return context.Usage("--repeat must be daily, weekly or a number of days");
            period = static_cast<int64_t>(*count) * 86400;
        }
        // Equal values pass, and the next tournament then starts the moment one ends. With --days
        // 2 and --repeat daily, 86400 is less than 172800 and the command is refused.
        if (period < duration)
            return context.Usage("--repeat must be at least --days (series do not overlap)");
    }
    auto storage = context.OpenDb();
    if (!storage) return kExitFailure;
    int64_t id;
    if (period > 0) {
        Series series;
        series.title = *title;
        series.durationSeconds = duration;
        series.periodSeconds = period;
        int64_t seriesId = 0;
        // One call makes the series and its first tournament: the return value is the tournament's
        // id, and the series' id comes back through the last argument. Both are needed to set the
        // mode.
        id = storage->CreateSeries(series, *startUtc, seed, &seriesId);
        // The tournament stays stored when this fails. SetMode has already told the user how to
        // set the mode, so only the exit code is left to give.
        if (!SetMode(context, id, seriesId, mode)) return kExitFailure;
        context.out << "tournament " << id << " added, first of series " << seriesId << " (every "
                    << Days(period) << " days)\n";
    } else {
        Tournament tournament;
        tournament.title = *title;
        tournament.startUtc = *startUtc;
        // A single tournament stores its end, while a series stores its duration and leaves the
        // start to CreateSeries.
        tournament.endUtc = *startUtc + duration;
        tournament.seed = seed;
        id = storage->CreateTournament(tournament);
        if (!SetMode(context, id, 0, mode)) return kExitFailure;
        context.out << "tournament " << id << " added\n";
    }
    // For a series these are the times and the seed of its first tournament.
    context.out << "  " << FormatLocalTimeWithZone(*startUtc) << " to "
                << FormatLocalTimeWithZone(*startUtc + duration) << ", seed " << seed << ", replays "
                << ReplayModeText(mode) << "\n";
    // A typed start within the current minute is "now"; one before it is most likely a typing
    // slip (a wrong day or year), so it is said, but the tournament stays: it may be meant.
    if (*startUtc < now - now % 60) {
        const char* what = period > 0 ? "the series' first tournament" : "the tournament";
        // An end equal to now counts as over, the same boundary that List and End use.
        if (*startUtc + duration <= now) {
            context.err << "quellorbit-server: warning: the start is in the past: " << what
                        << " is over already" << (period > 0 ? " (the series goes on with the next)" : "")
                        << "\n";
        } else {
            context.err << "quellorbit-server: warning: the start is in the past: " << what
                        << " is running already\n";
        }
    }
    return kExitOk;
}

// Shows the tournaments with their state at one moment: the clock is read once, so the selection
// and the STATE column agree.
int List(const AdminContext& context, const ArgList& args) {
    if (args.Positional().size() != 1) return context.Usage("usage: tour list [--all]");
    auto storage = context.OpenDb();
    if (!storage) return kExitFailure;
    int64_t now = SystemClock().NowUtc();
    int64_t horizon = now + ProtocolSettings::kDefaultListWindowSeconds;
    // The series are advanced to the same horizon that the list uses, and before the list is read;
    // in the other order the listing would show the state from before the advance. This makes
    // `tour list` more than a plain read.
    storage->AdvanceSeries(now, horizon, RandomSeed);
    std::vector<Tournament> tournaments =
        args.Has("all") ? storage->ListAllTournaments() : storage->ListTournaments(now, horizon);
    // std::left stays set on the stream, but setw holds for the next item only, so it is repeated
    // for each column. The title comes last and needs no width.
    context.out << std::left << std::setw(6) << "ID" << std::setw(10) << "STATE" << std::setw(kTimeWidth)
                << "START" << std::setw(kTimeWidth) << "END" << std::setw(12) << "SEED" << std::setw(10)
                << "SERIES" << std::setw(8) << "PLAYERS"
                << "TITLE\n";
    for (const Tournament& tournament : tournaments) {
        // The start belongs to the tournament and the end does not: at exactly startUtc it is
        // running, at exactly endUtc it has ended.
        const char* state = now < tournament.startUtc ? "upcoming"
                            : now < tournament.endUtc ? "running"
                                                      : "ended";
        std::string series = "-";
        if (tournament.seriesId != 0) {
            auto found = storage->FindSeries(tournament.seriesId);
            // A weekly series reads "every 7d" while active and "ended 7d" once stopped. A series
            // that is not found shows "?" so that the row is still printed.
            series = found ? (found->active ? "every " : "ended ") + Days(found->periodSeconds) + "d" : "?";
        }
        context.out << std::setw(6) << tournament.id << std::setw(10) << state << std::setw(kTimeWidth)
                    << FormatLocalTimeWithZone(tournament.startUtc) << std::setw(kTimeWidth)
                    << FormatLocalTimeWithZone(tournament.endUtc) << std::setw(12) << tournament.seed
                    << std::setw(10) << series << std::setw(8) << storage->CountPlayers(tournament.id)
                    << tournament.title << "\n";
    }
    return kExitOk;
}

// Prints the best games in the order that TopGames returns them, at most kTableSize rows. A
// tournament without games shows just its title and the column names.
int Table(const AdminContext& context, const ArgList& args) {
    if (args.Positional().size() != 2) return context.Usage("usage: tour table ID");
    auto id = ParseId(args.Positional()[1]);
    if (!id) return context.Usage("the tournament id must be a number from 1 up");
    auto storage = context.OpenDb();
    if (!storage) return kExitFailure;
    auto tournament = storage->FindTournament(*id);
    if (!tournament) return context.Fail("no tournament " + args.Positional()[1]);
    context.out << tournament->title << " (" << FormatLocalTimeWithZone(tournament->startUtc) << " to "
                << FormatLocalTimeWithZone(tournament->endUtc) << ")\n";
    context.out << std::left << std::setw(6) << "RANK" << std::setw(22) << "ALIAS" << std::setw(12) << "SCORE"
                << std::setw(12) << "DAYS"
                << "RECEIVED\n";
    // The rank is the row's position, so two games with equal scores still get different ranks.
    int rank = 0;
    for (const TableEntry& entry : storage->TopGames(*id, ProtocolSettings::kTableSize)) {
        char days[32];
        // Game time is shown in days with four decimals: 129600 seconds give "1.5000".
        std::snprintf(days, sizeof days, "%.4f", static_cast<double>(entry.timeSeconds) / 86400.0);
        context.out << std::setw(6) << ++rank << std::setw(22) << entry.alias << std::setw(12) << entry.score
                    << std::setw(12) << days << FormatLocalTimeWithZone(entry.receivedUtc) << "\n";
    }
    return kExitOk;
}

// Ends the tournament first and reports afterwards, choosing the wording from the times it had
// before the change.
int End(const AdminContext& context, const ArgList& args) {
    if (args.Positional().size() != 2) return context.Usage("usage: tour end ID");
    auto id = ParseId(args.Positional()[1]);
    if (!id) return context.Usage("the tournament id must be a number from 1 up");
    auto storage = context.OpenDb();
    if (!storage) return kExitFailure;
    int64_t now = SystemClock().NowUtc();
    std::optional<TournamentEnding> ending = storage->EndTournament(*id, now);
    if (!ending) return context.Fail("no tournament " + args.Positional()[1]);
    // A reference into `ending`, which must therefore outlive its uses below. The tournament's
    // original end is needed here, since the messages compare it with now and quote it.
    const Tournament& before = ending->before;
    context.out << "tournament " << *id;
    // The order of the tests matters: a finished tournament is sorted out first, then one still to
    // start, so that the last branch is left with a running one.
    if (before.endUtc <= now) {
        context.out << " had ended already, at " << FormatLocalTimeWithZone(before.endUtc) << "\n";
    } else if (before.startUtc > now) {
        context.out << " ended before its start (" << FormatLocalTimeWithZone(before.startUtc)
                    << "): it will not run\n";
    } else {
        context.out << " ended at " << FormatLocalTimeWithZone(now) << " (it was to run until "
                    << FormatLocalTimeWithZone(before.endUtc) << ")\n";
    }
    // Reported apart from the three cases above, since stopping the series is a separate result
    // from ending this tournament.
    if (ending->seriesStopped) {
        context.out << "series " << before.seriesId << " ended: no further tournaments will be added\n";
    }
    // The removed tournaments are named one by one because they are gone from the database, and a
    // later `tour list` cannot show them.
    for (const Tournament& removed : ending->removed) {
        context.out << "removed the series' upcoming tournament " << removed.id << " ("
                    << FormatLocalTimeWithZone(removed.startUtc) << " to "
                    << FormatLocalTimeWithZone(removed.endUtc) << ")\n";
    }
    return kExitOk;
}

}  // namespace

// The words are passed on whole, with the subcommand still in front, which is why the handlers
// find it at index 0 of their positional words.
int RunTourCommand(const AdminContext& context, const std::vector<std::string>& words) {
    if (words.empty())
        return context.Usage("tour needs a subcommand: add, list, show, table, replays or end");
    const std::string& sub = words[0];
    // Both sets stay empty for the subcommands that take no options.
    std::set<std::string> valued, flags;
    if (sub == "add") {
        valued = {"title", "start", "days", "seed", "repeat", "replays"};
    } else if (sub == "list") {
        flags = {"all"};
    } else if (sub != "table" && sub != "end" && sub != "show" && sub != "replays") {
        return context.Usage("unknown tour subcommand '" + sub + "'");
    }
    ArgList args;
    std::string error;
    if (!args.Parse(words, valued, flags, &error)) return context.Usage(error);
    // Opening the database, the queries and the replay store all run inside this block, so a
    // StorageError from any of them ends in one message and a failure code.
    try {
        if (sub == "add") return Add(context, args);
        if (sub == "list") return List(context, args);
        if (sub == "table") return Table(context, args);
        if (sub == "show") return Show(context, args);
        if (sub == "replays") return Replays(context, args);
        return End(context, args);
    } catch (const StorageError& failure) {
        return context.Fail(failure.what());
    }
}

namespace {

// submissions --state: the replays' states, counted and the latest listed.
int ReplayStates(const AdminContext& context, Storage& storage, int64_t tourId, int limit) {
    // The replays come from their own store, while `storage` is needed just to turn account ids
    // into names.
    std::unique_ptr<ReplayStore> replays = OpenReplayStore(context.db);
    context.out << "Replays" << (tourId != 0 ? " of tournament " + std::to_string(tourId) : std::string())
                << ": " << CountsText(replays->Counts(tourId)) << "\n";
    // The limit cuts the rows and not the totals printed above, so the counts may add up to more
    // than the rows shown.
    std::vector<ReplayStore::ReplayRow> rows = replays->ListReplays(tourId, limit);
    if (rows.empty()) return kExitOk;
    context.out << std::left << std::setw(8) << "ID" << std::setw(6) << "TOUR" << std::setw(20) << "USER"
                << std::setw(12) << "SCORE" << std::setw(kTimeWidth) << "RECEIVED" << std::setw(14) << "STATE"
                << "REASON\n";
    for (const ReplayStore::ReplayRow& row : rows) {
        // A row whose account is not found is still listed, with its number as the user: account
        // 17 shows as "#17".
        std::optional<Account> account = storage.FindAccountById(row.accountId);
        // Built in two steps, as the tallies' user below (GCC 12's -Wrestrict false alarm).
        std::string user = "#";
        if (account) {
            user = account->name;
        } else {
            user += std::to_string(row.accountId);
        }
        context.out << std::setw(8) << row.id << std::setw(6) << row.tourId << std::setw(20) << user
                    << std::setw(12) << row.claimedScore << std::setw(kTimeWidth)
                    << FormatLocalTimeWithZone(row.receivedUtc) << std::setw(14) << row.state
                    << (row.reason.empty() ? "-" : row.reason) << "\n";
    }
    return kExitOk;
}

}  // namespace

// There is no subcommand here, so any positional word is an error. The options are checked before
// the database is opened, and then one of two listings is printed: replay states, or games
// followed by the tallies.
int RunSubmissionsCommand(const AdminContext& context, const std::vector<std::string>& words) {
    ArgList args;
    std::string error;
    if (!args.Parse(words, {"tour", "limit"}, {"state"}, &error)) return context.Usage(error);
    if (!args.Positional().empty())
        return context.Usage("usage: submissions [--tour ID] [--limit N] [--state]");
    // Zero selects all tournaments. ParseId refuses 0, so this can be had only by leaving --tour
    // out.
    int64_t tourId = 0;
    if (auto tour = args.Value("tour")) {
        auto id = ParseId(*tour);
        if (!id) return context.Usage("--tour must be a tournament id");
        tourId = *id;
    }
    int limit = 50;
    if (auto limitText = args.Value("limit")) {
        // The bound of 1000000 keeps the cast to int below lossless.
        auto value = ParseUnsignedField(*limitText, 1000000);
        if (!value || *value == 0) return context.Usage("--limit must be a number from 1 to 1000000");
        limit = static_cast<int>(*value);
    }
    try {
        auto storage = context.OpenDb();
        if (!storage) return kExitFailure;
        // Leaves before the heading of the games list, since the replay listing prints its own
        // columns.
        if (args.Has("state")) return ReplayStates(context, *storage, tourId, limit);
        context.out << std::left << std::setw(8) << "ID" << std::setw(6) << "TOUR" << std::setw(20) << "USER"
                    << std::setw(12) << "SCORE" << std::setw(10) << "DAYS" << std::setw(kTimeWidth)
                    << "RECEIVED" << std::setw(18) << "STATE"
                    << "REASON\n";
        for (const Submission& submission : storage->ListSubmissions(tourId, limit)) {
            char days[32];
            std::snprintf(days, sizeof days, "%.4f", static_cast<double>(submission.timeSeconds) / 86400.0);
            // A kept game gets " (best)" added to its state, inside the same column.
            std::string state = submission.state + (submission.kept ? " (best)" : "");
            context.out << std::setw(8) << submission.id << std::setw(6) << submission.tourId << std::setw(20)
                        << submission.accountName << std::setw(12) << submission.score << std::setw(10)
                        << days << std::setw(kTimeWidth) << FormatLocalTimeWithZone(submission.receivedUtc)
                        << std::setw(18) << state << (submission.reason.empty() ? "-" : submission.reason)
                        << "\n";
        }
        // Games counted rather than kept (beyond an account's hourly quota).
        std::vector<SubmissionTally> tallies =
            tourId == 0 ? storage->ListSubmissionTallies(limit) : std::vector<SubmissionTally>{};
        // The tallies are asked for only without --tour, so the list is empty for a single
        // tournament and the heading is left out. The limit applies to them afresh, not to games
        // and tallies together.
        if (!tallies.empty()) {
            context.out << "\nCounted, not kept (beyond the account's quota of the hour):\n"
                        << std::setw(kTimeWidth) << "HOUR" << std::setw(20) << "USER" << std::setw(8)
                        << "GAMES" << std::setw(12) << "LOG BYTES" << std::setw(18) << "LAST STATE"
                        << std::setw(18) << "LAST DIGEST"
                        << "LAST REASON\n";
        }
        for (const SubmissionTally& tally : tallies) {
            std::optional<Account> account = storage->FindAccountById(tally.accountId);
            // Built in two steps: GCC 12 at -O3 takes `"#" + std::string` for an overlapping copy
            // (-Wrestrict, a false alarm that -Werror makes fatal in the packaging build).
            std::string user = "#";
            if (account) {
                user = account->name;
            } else {
                user += std::to_string(tally.accountId);
            }
            // The first 16 characters of the digest fit the 18-wide column with two spaces to
            // spare; substr takes a shorter digest as it is.
            context.out << std::setw(kTimeWidth) << FormatLocalTimeWithZone(tally.windowUtc) << std::setw(20)
                        << user << std::setw(8) << tally.games << std::setw(12) << tally.logBytes
                        << std::setw(18) << tally.lastState << std::setw(18) << tally.lastDigest.substr(0, 16)
                        << (tally.lastReason.empty() ? "-" : tally.lastReason) << "\n";
        }
        return kExitOk;
    } catch (const StorageError& failure) {
        // Rows are written as they are read, so part of a listing may already be out when this
        // message appears.
        return context.Fail(failure.what());
    }
}
