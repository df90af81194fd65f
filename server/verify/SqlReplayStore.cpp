// SqlReplayStore: modes, receiving, the queue, finishing and the verified tables.
//
// Sections: helpers, modes, receiving, the queue, reading.
#include "server/verify/SqlReplayStore.h"

#include <algorithm>

#include "server/verify/Base64Url.h"
#include "server/verify/ReplaySqlLink.h"

// ---------------------------------------------------------------------------------------------
// helpers

namespace {

// Keeps replays, their queue and the verified bests in SQL, reaching the database only through the
// link it owns. A replay enters as a pending row, is claimed by setting a lease on that row, and
// is finished in one transaction that records the verdict and, when verified, its owner and the
// player's best. The verified tables are read from the bests alone, while the replay's bytes stay
// in its own row. Transaction bodies may be run again, so they set their results afresh each time.
// Columns arrive as text, and an empty one reads as the number 0.
int64_t Number(const std::string& text) {
    return text.empty() ? 0 : std::stoll(text);
}

// A row of (account, alias, score, time, received) from `at`.
TableEntry ReadEntry(const SqlRow& row, size_t at) {
    // The five columns must be selected in exactly this order; submissionId keeps its default
    // here.
    TableEntry entry;
    entry.accountId = Number(row[at]);
    entry.alias = row[at + 1];
    entry.score = Number(row[at + 2]);
    entry.timeSeconds = Number(row[at + 3]);
    entry.receivedUtc = Number(row[at + 4]);
    return entry;
}

// Table rows with the replay id behind each as its submissionId (the last part of its key).
std::vector<TableEntry> ReadKeyedEntries(const std::vector<SqlRow>& rows) {
    std::vector<TableEntry> entries;
    entries.reserve(rows.size());
    for (const SqlRow& row : rows) {
        entries.push_back(ReadEntry(row, 0));
        // Every query read through this function must select the replay id as its sixth column.
        entries.back().submissionId = Number(row[5]);
    }
    return entries;
}

}  // namespace

SqlReplayStore::SqlReplayStore(std::unique_ptr<ReplaySqlLink> link) : m_link(std::move(link)) {}

SqlReplayStore::~SqlReplayStore() = default;

// ---------------------------------------------------------------------------------------------
// modes

void SqlReplayStore::SetTournamentMode(int64_t tourId, ReplayMode mode) {
    // Off is stored as a row like the other modes, which lets a tournament opt out of its series'
    // mode.
    m_link->Run(
        "INSERT INTO tour_replay_mode (tour_id, mode) VALUES (?, ?) "
        "ON CONFLICT (tour_id) DO UPDATE SET mode = excluded.mode",
        {tourId, ReplayModeText(mode)});
}

void SqlReplayStore::SetSeriesMode(int64_t seriesId, ReplayMode mode) {
    // Reaches each tournament of the series that has no row of its own, from the next ModeOf on,
    // because nothing is copied to the tournaments.
    m_link->Run(
        "INSERT INTO series_replay_mode (series_id, mode) VALUES (?, ?) "
        "ON CONFLICT (series_id) DO UPDATE SET mode = excluded.mode",
        {seriesId, ReplayModeText(mode)});
}

ReplayMode SqlReplayStore::ModeOf(const Tournament& tournament) {
    std::vector<SqlRow> rows =
        m_link->Run("SELECT mode FROM tour_replay_mode WHERE tour_id = ?", {tournament.id});
    // The series is asked only when the tournament has no row: "off" on the tournament wins over
    // "required" on its series. A seriesId of 0 means there is no series to ask.
    if (rows.empty() && tournament.seriesId != 0) {
        rows = m_link->Run("SELECT mode FROM series_replay_mode WHERE series_id = ?", {tournament.seriesId});
    }
    if (rows.empty()) return ReplayMode::kOff;
    // A stored text that names no mode reads as off.
    return ParseReplayMode(rows[0][0]).value_or(ReplayMode::kOff);
}

// ---------------------------------------------------------------------------------------------
// receiving

ReplayAdd SqlReplayStore::AddReplay(int64_t tourId, int64_t accountId, int64_t claimedScore,
                                    const std::string& data, const std::string& digest, int64_t nowUtc,
                                    int64_t* id) {
    ReplayAdd outcome = ReplayAdd::kQueued;
    // Encoded before the transaction, so a repeated body does not do it again.
    std::string encoded = EncodeBase64Url(data);
    m_link->InTransaction([&] {
        // Only a verified replay has an owner, so a copy still pending or refused for another
        // account does not block this one.
        std::vector<SqlRow> owner =
            m_link->Run("SELECT account_id FROM replay_owner WHERE digest = ?", {digest});
        if (!owner.empty() && Number(owner[0][0]) != accountId) {
            outcome = ReplayAdd::kTaken;
            return;
        }
        // Matched by bytes and account alone, whatever tournament or score is claimed now. A
        // replay refused before is therefore not queued again by resending it.
        if (!m_link->Run("SELECT id FROM replay WHERE digest = ? AND account_id = ?", {digest, accountId})
                 .empty()) {
            outcome = ReplayAdd::kResent;
            return;
        }
        // The game itself must have been accepted before its replay is sent. Only the score is
        // compared here, since the log is not known until the replay has been played; FinishReplay
        // compares that.
        std::vector<SqlRow> games = m_link->Run(
            "SELECT count(*) FROM submission WHERE tour_id = ? AND account_id = ? AND score = ? AND state = "
            "'OK'",
            {tourId, accountId, claimedScore});
        if (Number(games[0][0]) == 0) {
            outcome = ReplayAdd::kNoGame;
            return;
        }
        std::vector<SqlRow> sent = m_link->Run(
            "SELECT count(*) FROM replay WHERE tour_id = ? AND account_id = ? AND claimed_score = ?",
            {tourId, accountId, claimedScore});
        // Replays in every state count, refused ones too: with three rows for this score, the
        // fourth is turned away.
        if (Number(sent[0][0]) >= kMaxReplaysPerGame) {
            outcome = ReplayAdd::kTooMany;
            return;
        }
        std::vector<SqlRow> best = m_link->Run(
            "SELECT score FROM verified_best WHERE tour_id = ? AND account_id = ?", {tourId, accountId});
        // An equal score is skipped as well, because it could not replace the best: with 500
        // verified, claims of 450 and 500 are skipped and 501 is queued.
        if (!best.empty() && Number(best[0][0]) >= claimedScore) {
            outcome = ReplayAdd::kSkipped;
            return;
        }
        std::vector<SqlRow> added = m_link->Run(
            "INSERT INTO replay (tour_id, account_id, claimed_score, data, digest, received_utc, state) "
            "VALUES (?, ?, ?, ?, ?, ?, 'pending') RETURNING id",
            {tourId, accountId, claimedScore, encoded, digest, nowUtc});
        outcome = ReplayAdd::kQueued;
        // Written only for a queued replay; every other outcome leaves the caller's value as it
        // was.
        if (id) *id = Number(added[0][0]);
    });
    return outcome;
}

// ---------------------------------------------------------------------------------------------
// the queue

std::optional<PendingReplay> SqlReplayStore::ClaimNext(int64_t nowUtc, int64_t leaseSeconds) {
    // The claim is one statement: the row is chosen and its lease set together, and on
    // PostgreSQL a row that another process is claiming is passed over, not waited for.
    const char* sql = m_link->SkipsLocked()
                          ? "UPDATE replay SET lease_until = ? WHERE id = (SELECT id FROM replay "
                            "WHERE state = 'pending' AND lease_until <= ? ORDER BY id LIMIT 1 "
                            "FOR UPDATE SKIP LOCKED) "
                            "RETURNING id, tour_id, account_id, claimed_score, data"
                          : "UPDATE replay SET lease_until = ? WHERE id = (SELECT id FROM replay "
                            "WHERE state = 'pending' AND lease_until <= ? ORDER BY id LIMIT 1) "
                            "RETURNING id, tour_id, account_id, claimed_score, data";
    // An idle worker asks every second: a read first, so an empty queue takes no write lock.
    if (m_link->Run("SELECT id FROM replay WHERE state = 'pending' AND lease_until <= ? LIMIT 1", {nowUtc})
            .empty()) {
        return std::nullopt;
    }
    std::vector<SqlRow> rows;
    // With nowUtc 1000 and a lease of 60 the row gets 1060, and while it is pending others can
    // claim it again from 1060 on. The rows are assigned, not appended, so a repeated body leaves
    // no leftovers.
    m_link->InTransaction([&] { rows = m_link->Run(sql, {nowUtc + leaseSeconds, nowUtc}); });
    // Another worker may have taken the replay between the read above and the claim, which is an
    // ordinary empty result.
    if (rows.empty()) return std::nullopt;
    PendingReplay pending;
    pending.id = Number(rows[0][0]);
    pending.tourId = Number(rows[0][1]);
    pending.accountId = Number(rows[0][2]);
    pending.claimedScore = Number(rows[0][3]);
    // Stored text that does not decode gives empty bytes; the replay still counts as claimed and
    // goes on to the verifier.
    pending.data = DecodeBase64Url(rows[0][4]).value_or(std::string());
    return pending;
}

void SqlReplayStore::ReleaseClaim(int64_t id) {
    // A lease of 0 lies before any current time, so the next ClaimNext can take the row. The state
    // condition leaves a replay finished in the meantime untouched.
    m_link->Run("UPDATE replay SET lease_until = 0 WHERE id = ? AND state = 'pending'", {id});
}

ReplayState SqlReplayStore::FinishReplay(int64_t id, const ReplayVerdict& verdict, int64_t nowUtc,
                                         std::string* reason) {
    ReplayState recorded = verdict.state;
    std::string why = verdict.reason;
    m_link->InTransaction([&] {
        // Set again at the start of each run of the body: an earlier attempt that was rolled back
        // may have turned them into a refusal.
        recorded = verdict.state;
        why = verdict.reason;
        std::vector<SqlRow> rows =
            m_link->Run("SELECT tour_id, account_id, digest, state, reason FROM replay WHERE id = ?", {id});
        // Nothing is written for an unknown id; the caller just gets a refusal.
        if (rows.empty()) {
            recorded = ReplayState::kRefused;
            why = "no such replay";
            return;
        }
        const SqlRow& replay = rows[0];
        int64_t tourId = Number(replay[0]);
        int64_t accountId = Number(replay[1]);
        // This happens when a verifier outlasts its lease: the replay is claimed a second time and
        // both runs end here.
        if (replay[3] != ReplayStateText(ReplayState::kPending)) {
            // Finished by another process already: its verdict stands.
            recorded = ParseReplayState(replay[3]).value_or(ReplayState::kRefused);
            why = replay[4];
            return;
        }
        // Both stay 0 unless an accepted game is found, so a refused replay is stored with a time
        // of 0.
        int64_t timeSeconds = 0;
        int64_t receivedUtc = 0;
        if (recorded == ReplayState::kVerified) {
            // AddReplay asked this too, but another account's copy of the same bytes may have been
            // verified while this one waited.
            std::vector<SqlRow> owner =
                m_link->Run("SELECT account_id FROM replay_owner WHERE digest = ?", {replay[2]});
            // Uses the score and log as re-played, not as claimed. If the same game was accepted
            // more than once, the lowest id supplies the time and arrival.
            std::vector<SqlRow> game = m_link->Run(
                "SELECT time_s, received_utc FROM submission WHERE tour_id = ? AND account_id = ? AND score "
                "= ? "
                "AND log = ? AND state = 'OK' ORDER BY id LIMIT 1",
                {tourId, accountId, verdict.score, verdict.log});
            // Ownership is tested first, so a replay that fails both checks is reported as taken.
            if (!owner.empty() && Number(owner[0][0]) != accountId) {
                recorded = ReplayState::kRefused;
                why = kReplayTakenReason;
            } else if (game.empty()) {
                recorded = ReplayState::kRefused;
                why = kReplayNoGameReason;
            } else {
                timeSeconds = Number(game[0][0]);
                receivedUtc = Number(game[0][1]);
                // A verified replay is stored without a reason, whatever the verdict brought
                // along.
                why.clear();
            }
        }
        // Runs for every verdict and takes the replay out of the queue, as its state is no longer
        // pending. A verdict turned down just above still stores the score it played to.
        m_link->Run(
            "UPDATE replay SET state = ?, reason = ?, score = ?, time_s = ?, version = ?, done_utc = ?, "
            "lease_until = 0 WHERE id = ?",
            {ReplayStateText(recorded), why, verdict.score, timeSeconds, verdict.version, nowUtc, id});
        // Only verified replays go on to the owner and the best. With a best of 480, a verified
        // 500 replaces it, while a verified 450 leaves it alone and still stays verified in its
        // own row.
        if (recorded != ReplayState::kVerified) return;
        // The replay is claimed for its account only once verified, so that a copy sent first
        // by someone else cannot keep its player's own replay out.
        m_link->Run(
            "INSERT INTO replay_owner (digest, account_id) VALUES (?, ?) ON CONFLICT (digest) DO NOTHING",
            {replay[2], accountId});
        // A tie keeps the earlier verified game, as the tables do.
        m_link->Run(
            "INSERT INTO verified_best (tour_id, account_id, score, time_s, received_utc, replay_id) "
            "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (tour_id, account_id) DO UPDATE SET "
            "score = excluded.score, time_s = excluded.time_s, received_utc = excluded.received_utc, "
            "replay_id = excluded.replay_id WHERE verified_best.score < excluded.score",
            {tourId, accountId, verdict.score, timeSeconds, receivedUtc, id});
    });
    // Copied out only after the commit, so the caller never sees the reason of an attempt that was
    // rolled back.
    if (reason) *reason = why;
    return recorded;
}

// ---------------------------------------------------------------------------------------------
// reading

std::vector<TableEntry> SqlReplayStore::TopVerified(int64_t tourId, int limit) {
    // Accounts without an alias are left out. The replay id as last sort column makes the order
    // total, which the paging keys below depend on.
    std::vector<SqlRow> rows = m_link->Run(
        "SELECT v.account_id, a.alias, v.score, v.time_s, v.received_utc, v.replay_id FROM verified_best v "
        "JOIN account a ON a.id = v.account_id WHERE v.tour_id = ? AND a.alias IS NOT NULL "
        "ORDER BY v.score DESC, v.time_s, v.received_utc, v.replay_id LIMIT ?",
        {tourId, int64_t{limit}});
    return ReadKeyedEntries(rows);
}

std::vector<TableEntry> SqlReplayStore::TopVerifiedAfter(int64_t tourId, const TableKey& after, int limit) {
    // For a key of score 500, time 30, arrival 100 and id 7, the rows after it are those below
    // 500, then at 500 those with a time over 30, then at 30 a later arrival, then at 100 an id
    // over 7. The leading score bound is needed: without it a row of 600 with time 40 would pass
    // the time test. The key's own row is not returned, nor need it still exist.
    std::vector<SqlRow> rows = m_link->Run(
        "SELECT v.account_id, a.alias, v.score, v.time_s, v.received_utc, v.replay_id FROM verified_best v "
        "JOIN account a ON a.id = v.account_id WHERE v.tour_id = ? AND a.alias IS NOT NULL "
        "AND v.score <= ? AND (v.score < ? OR v.time_s > ? OR (v.time_s = ? AND (v.received_utc > ? OR "
        "(v.received_utc = ? AND v.replay_id > ?)))) "
        "ORDER BY v.score DESC, v.time_s, v.received_utc, v.replay_id LIMIT ?",
        {tourId, after.score, after.score, after.timeSeconds, after.timeSeconds, after.receivedUtc,
         after.receivedUtc, after.submissionId, int64_t{limit}});
    return ReadKeyedEntries(rows);
}

std::vector<TableEntry> SqlReplayStore::TopVerifiedBefore(int64_t tourId, const TableKey& before, int limit) {
    // The mirror of TopVerifiedAfter, with comparisons and sort order turned round. Sorting away
    // from the key makes LIMIT keep the nearest rows: before rank 10 with a limit of 3 it gives
    // ranks 9, 8 and 7.
    std::vector<SqlRow> rows = m_link->Run(
        "SELECT v.account_id, a.alias, v.score, v.time_s, v.received_utc, v.replay_id FROM verified_best v "
        "JOIN account a ON a.id = v.account_id WHERE v.tour_id = ? AND a.alias IS NOT NULL "
        "AND v.score >= ? AND (v.score > ? OR v.time_s < ? OR (v.time_s = ? AND (v.received_utc < ? OR "
        "(v.received_utc = ? AND v.replay_id < ?)))) "
        "ORDER BY v.score, v.time_s DESC, v.received_utc DESC, v.replay_id DESC LIMIT ?",
        {tourId, before.score, before.score, before.timeSeconds, before.timeSeconds, before.receivedUtc,
         before.receivedUtc, before.submissionId, int64_t{limit}});
    std::vector<TableEntry> entries = ReadKeyedEntries(rows);
    // Puts those rows back into the table's order: 7, 8, 9.
    std::reverse(entries.begin(), entries.end());
    return entries;
}

std::optional<TableEntry> SqlReplayStore::VerifiedBest(int64_t tourId, int64_t accountId) {
    // Unlike the table queries, this one keeps a player without an alias and gives the alias as
    // empty. No replay id is selected, so submissionId keeps its default.
    std::vector<SqlRow> rows = m_link->Run(
        "SELECT v.account_id, coalesce(a.alias, ''), v.score, v.time_s, v.received_utc FROM verified_best v "
        "JOIN account a ON a.id = v.account_id WHERE v.tour_id = ? AND v.account_id = ?",
        {tourId, accountId});
    if (rows.empty()) return std::nullopt;
    return ReadEntry(rows[0], 0);
}

int64_t SqlReplayStore::CountVerifiedPlayers(int64_t tourId) {
    // count(*) gives one row even when nothing matches, so the indexing holds and an empty table
    // counts 0.
    return Number(m_link->Run("SELECT count(*) FROM verified_best WHERE tour_id = ?", {tourId})[0][0]);
}

std::vector<std::pair<int64_t, TableEntry>> SqlReplayStore::VerifiedOfAccount(int64_t accountId) {
    // The tournament is joined only for its start time; the id settles equal starts, so the order
    // is fixed.
    std::vector<SqlRow> rows = m_link->Run(
        "SELECT v.tour_id, v.account_id, coalesce(a.alias, ''), v.score, v.time_s, v.received_utc "
        "FROM verified_best v JOIN account a ON a.id = v.account_id JOIN tournament t ON t.id = v.tour_id "
        "WHERE v.account_id = ? ORDER BY t.start_utc DESC, t.id DESC",
        {accountId});
    std::vector<std::pair<int64_t, TableEntry>> games;
    games.reserve(rows.size());
    // The tournament id takes column 0, so the entry is read from column 1.
    for (const SqlRow& row : rows) games.emplace_back(Number(row[0]), ReadEntry(row, 1));
    return games;
}

std::optional<std::string> SqlReplayStore::VerifiedReplay(int64_t tourId, int64_t accountId, int64_t score) {
    // The score compared is the re-played one that FinishReplay recorded, not the claimed one. Of
    // several verified replays with this score, the lowest id is given.
    std::vector<SqlRow> rows = m_link->Run(
        "SELECT data FROM replay WHERE tour_id = ? AND account_id = ? AND state = 'verified' AND score = ? "
        "ORDER BY id LIMIT 1",
        {tourId, accountId, score});
    if (rows.empty()) return std::nullopt;
    return DecodeBase64Url(rows[0][0]);
}

ReplayCounts SqlReplayStore::Counts(int64_t tourId) {
    // The tournament id is bound twice: as 0 it makes the first test true for every row, otherwise
    // the second test selects.
    std::vector<SqlRow> rows = m_link->Run(
        "SELECT state, count(*) FROM replay WHERE (? = 0 OR tour_id = ?) GROUP BY state", {tourId, tourId});
    ReplayCounts counts;
    for (const SqlRow& row : rows) {
        int64_t count = Number(row[1]);
        // States without replays bring no row and stay 0. An unknown text is counted as refused,
        // which is why counts are added rather than assigned.
        switch (ParseReplayState(row[0]).value_or(ReplayState::kRefused)) {
            case ReplayState::kPending:
                counts.pending += count;
                break;
            case ReplayState::kVerified:
                counts.verified += count;
                break;
            case ReplayState::kRefused:
                counts.refused += count;
                break;
            case ReplayState::kUnverifiable:
                counts.unverifiable += count;
                break;
        }
    }
    return counts;
}

std::vector<ReplayStore::ReplayRow> SqlReplayStore::ListReplays(int64_t tourId, int limit) {
    // Newest means the highest id, not the latest receivedUtc. A tourId of 0 lists all
    // tournaments, as in Counts.
    std::vector<SqlRow> rows = m_link->Run(
        "SELECT id, tour_id, account_id, claimed_score, received_utc, state, reason FROM replay "
        "WHERE (? = 0 OR tour_id = ?) ORDER BY id DESC LIMIT ?",
        {tourId, tourId, int64_t{limit}});
    std::vector<ReplayRow> replays;
    for (const SqlRow& row : rows) {
        ReplayRow replay;
        replay.id = Number(row[0]);
        replay.tourId = Number(row[1]);
        replay.accountId = Number(row[2]);
        replay.claimedScore = Number(row[3]);
        replay.receivedUtc = Number(row[4]);
        // The state stays the stored text, so even one that ParseReplayState does not know is
        // shown as it is.
        replay.state = row[5];
        replay.reason = row[6];
        replays.push_back(std::move(replay));
    }
    return replays;
}
