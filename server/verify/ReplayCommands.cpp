// ReplayCommands: storing a replay and fetching a table entry's.
#include "server/verify/ReplayCommands.h"

#include <optional>

#include "server/common/Clock.h"
#include "server/protocol/LogDigest.h"
#include "server/protocol/ReplyText.h"
#include "server/protocol/ReplyWriter.h"
#include "server/storage/Storage.h"
#include "server/verify/Base64Url.h"
#include "server/verify/CountedTable.h"
#include "server/verify/ReplayStore.h"

namespace {

// The product the game sends (TourProtocol::kProductId; not included to keep this file free of it).
constexpr int64_t kProductId = 5;

// STATE is written first and the fields follow in the order given; the same state also goes to the
// reply's log entry.
HttpReply Reply(const std::string& state, std::initializer_list<std::pair<const char*, std::string>> fields) {
    ReplyWriter writer;
    writer.Field("STATE", state);
    for (const auto& [key, value] : fields) writer.Field(key, value);
    HttpReply reply;
    reply.body = writer.Text();
    reply.logState = state;
    return reply;
}

HttpReply Refusal(const std::string& state, const std::string& reason) {
    return Reply(state, {{"REASON", SafeReason(reason)}});
}

}  // namespace

ReplayCommands::ReplayCommands(Storage& storage, ReplayStore& replays, const CountedTable& table,
                               const Clock& clock, std::function<void()> queued)
    : m_storage(storage), m_replays(replays), m_table(table), m_clock(clock), m_queued(std::move(queued)) {}

// The checks run from the cheapest on, and the first that fails decides the reply. A tournament
// without replays answers OK with VERIFY off, and nothing is stored.
HttpReply ReplayCommands::Store(int64_t productId, int64_t tourId, int64_t score, const std::string& replay,
                                const Account& account) {
    if (productId != kProductId) return Refusal("GAME_UNAVAILABLE", "unknown product id");
    std::optional<Tournament> tournament = m_storage.FindTournament(tourId);
    if (!tournament) return Refusal("TOUR_UNAVAILABLE", "unknown tournament");
    if (m_replays.ModeOf(*tournament) == ReplayMode::kOff) return Reply("OK", {{"VERIFY", "off"}});
    int64_t id = 0;
    // The digest is taken over the raw bytes, not their base64url text; AddReplay recognises a
    // replay sent before by it.
    switch (
        m_replays.AddReplay(tourId, account.id, score, replay, LogDigest(replay), m_clock.NowUtc(), &id)) {
        case ReplayAdd::kQueued:
            // Told only after AddReplay has returned and its transaction is committed, so a worker
            // woken by it can find the row. The callback may be empty.
            if (m_queued) m_queued();
            return Reply("OK", {{"VERIFY", "pending"}});
        case ReplayAdd::kSkipped:
            // Skipped and resent replays are answered OK, as the sender has nothing to put right.
            return Reply("OK", {{"VERIFY", "skipped"}});
        case ReplayAdd::kResent:
            return Reply("OK", {{"VERIFY", "resent"}});
        case ReplayAdd::kTaken:
            return Refusal("GAME_INVALID", kReplayTakenReason);
        case ReplayAdd::kTooMany:
            return Refusal("GAME_INVALID", "this game's replays were sent too often");
        case ReplayAdd::kNoGame:
            return Refusal("GAME_INVALID",
                           "no accepted game of this player in the tournament has this score");
    }
    // Each enumerator returns above, so only a value outside the enum comes here.
    return Refusal("GAME_INVALID", "the replay was not taken");
}

HttpReply ReplayCommands::Fetch(int64_t productId, int64_t tourId, int64_t rank) {
    if (productId != kProductId) return Refusal("GAME_UNAVAILABLE", "unknown product id");
    std::optional<Tournament> tournament = m_storage.FindTournament(tourId);
    if (!tournament) return Refusal("TOUR_UNAVAILABLE", "unknown tournament");
    // Ranks count from 1, and the wanted entry is the last one read: rank 3 reads up to three rows
    // and takes rows[2]. With only two rows in the table, 3 > 2 and the reply is a refusal.
    std::vector<CountedEntry> rows = m_table.Top(*tournament, static_cast<int>(rank));
    if (rank < 1 || static_cast<size_t>(rank) > rows.size()) {
        return Refusal("REPLAY_UNAVAILABLE", "the table has no entry at this rank");
    }
    const CountedEntry& row = rows[static_cast<size_t>(rank - 1)];
    std::optional<std::string> replay;
    // The replay is looked up by the row's own account and score, so it is the one that backs the
    // score shown. An unmarked row skips the lookup and ends in the same refusal as a replay that
    // is not found.
    if (row.verified) replay = m_replays.VerifiedReplay(tourId, row.entry.accountId, row.entry.score);
    if (!replay) return Refusal("REPLAY_UNAVAILABLE", "the entry's game has no verified replay");
    // The replay is raw bytes, so it travels as base64url text in the reply's field.
    return Reply("OK", {{"ALIAS", ToLatin1(row.entry.alias)},
                        {"SCORE", std::to_string(row.entry.score)},
                        {"REPLAY", EncodeBase64Url(*replay)}});
}
