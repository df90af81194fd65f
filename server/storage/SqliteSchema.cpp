// SqliteSchema: migrations from version 1 on. A new version appends one entry to kMigrations
// and never changes the ones before it.
#include "server/storage/SqliteSchema.h"

#include <string>

#include "server/storage/SqliteDb.h"
#include "server/storage/Storage.h"

namespace {

// kMigrations[i] brings a database from version i to version i + 1.
const char* const kMigrations[] = {
    // Version 1: accounts, lockouts, tournaments and series, games, submissions, sessions.
    R"sql(
    CREATE TABLE account (
        id INTEGER PRIMARY KEY,
        name TEXT NOT NULL,
        name_key TEXT NOT NULL UNIQUE,
        alias TEXT,
        alias_key TEXT UNIQUE,
        password_hash TEXT NOT NULL,
        admin_locked INTEGER NOT NULL DEFAULT 0,
        created_utc INTEGER NOT NULL
    );
    CREATE TABLE login_failure (
        key TEXT NOT NULL,
        at_utc INTEGER NOT NULL
    );
    CREATE INDEX login_failure_key ON login_failure (key, at_utc);
    CREATE INDEX login_failure_at ON login_failure (at_utc);
    CREATE TABLE login_lock (
        key TEXT PRIMARY KEY,
        until_utc INTEGER NOT NULL
    );
    CREATE TABLE series (
        id INTEGER PRIMARY KEY,
        title TEXT NOT NULL,
        duration_s INTEGER NOT NULL,
        period_s INTEGER NOT NULL,
        active INTEGER NOT NULL DEFAULT 1
    );
    CREATE TABLE tournament (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        title TEXT NOT NULL,
        start_utc INTEGER NOT NULL,
        end_utc INTEGER NOT NULL,
        seed INTEGER NOT NULL,
        series_id INTEGER REFERENCES series (id)
    );
    CREATE INDEX tournament_end ON tournament (end_utc);
    CREATE UNIQUE INDEX tournament_series_start ON tournament (series_id, start_utc)
        WHERE series_id IS NOT NULL;
    CREATE TABLE best_game (
        tour_id INTEGER NOT NULL REFERENCES tournament (id) ON DELETE CASCADE,
        account_id INTEGER NOT NULL REFERENCES account (id) ON DELETE CASCADE,
        score INTEGER NOT NULL,
        time_s INTEGER NOT NULL,
        received_utc INTEGER NOT NULL,
        submission_id INTEGER NOT NULL,
        PRIMARY KEY (tour_id, account_id)
    );
    CREATE INDEX best_game_rank ON best_game (tour_id, score DESC, time_s, received_utc);
    CREATE INDEX best_game_account ON best_game (account_id);
    CREATE TABLE submission (
        id INTEGER PRIMARY KEY,
        tour_id INTEGER NOT NULL,
        account_id INTEGER NOT NULL,
        account_name TEXT NOT NULL,
        score INTEGER NOT NULL,
        time_s INTEGER NOT NULL,
        log TEXT NOT NULL,
        received_utc INTEGER NOT NULL,
        state TEXT NOT NULL,
        reason TEXT NOT NULL,
        kept INTEGER NOT NULL
    );
    CREATE INDEX submission_tour ON submission (tour_id, id);
    CREATE TABLE web_session (
        id_hash TEXT PRIMARY KEY,
        account_id INTEGER NOT NULL REFERENCES account (id) ON DELETE CASCADE,
        created_utc INTEGER NOT NULL,
        expires_utc INTEGER NOT NULL
    );
    CREATE INDEX web_session_expiry ON web_session (expires_utc);
    )sql",
    // Version 2: the look of each alias (look-alikes are refused; not unique, since aliases
    // stored before may look alike), the server's secrets, sessions found by account.
    R"sql(
    ALTER TABLE account ADD COLUMN alias_look TEXT;
    CREATE INDEX account_alias_look ON account (alias_look);
    CREATE TABLE server_secret (
        name TEXT PRIMARY KEY,
        value TEXT NOT NULL
    );
    CREATE INDEX web_session_account ON web_session (account_id);
    )sql",
    // Version 3: game quotas. Each game's log digest; the logs claimed by the accounts that
    // sent them first; the tallies of games counted rather than kept; indexes for counting an
    // account's games of a window and for pruning old refused ones.
    R"sql(
    ALTER TABLE submission ADD COLUMN log_digest TEXT NOT NULL DEFAULT '';
    CREATE INDEX submission_account ON submission (account_id, received_utc);
    CREATE INDEX submission_refused ON submission (received_utc) WHERE state <> 'OK';
    CREATE TABLE log_owner (
        digest TEXT PRIMARY KEY,
        account_id INTEGER NOT NULL,
        claimed_utc INTEGER NOT NULL
    );
    CREATE TABLE submission_tally (
        account_id INTEGER NOT NULL,
        window_utc INTEGER NOT NULL,
        games INTEGER NOT NULL,
        log_bytes INTEGER NOT NULL,
        last_tour_id INTEGER NOT NULL,
        last_state TEXT NOT NULL,
        last_reason TEXT NOT NULL,
        last_digest TEXT NOT NULL,
        last_utc INTEGER NOT NULL,
        PRIMARY KEY (account_id, window_utc)
    );
    CREATE INDEX submission_tally_window ON submission_tally (window_utc);
    )sql",
    // Version 4: login attempts counted before the password is checked (each failure row names
    // its attempt), and the addresses each account has logged in from.
    R"sql(
    ALTER TABLE login_failure ADD COLUMN attempt INTEGER NOT NULL DEFAULT 0;
    CREATE INDEX login_failure_attempt ON login_failure (attempt) WHERE attempt <> 0;
    CREATE TABLE login_address (
        account_id INTEGER NOT NULL REFERENCES account (id) ON DELETE CASCADE,
        address TEXT NOT NULL,
        since_utc INTEGER NOT NULL,
        PRIMARY KEY (account_id, address)
    );
    )sql",
    // Version 5: replays and their verification. The replay of a game, queued until a verifier
    // takes it (lease_until: a claim that lapses when its process dies); the first account to
    // have each replay verified; each player's verified best; the replay mode of a tournament or a series
    // (no row: off, as every tournament made before this version).
    R"sql(
    CREATE TABLE replay (
        id INTEGER PRIMARY KEY,
        tour_id INTEGER NOT NULL,
        account_id INTEGER NOT NULL,
        claimed_score INTEGER NOT NULL,
        data TEXT NOT NULL,
        digest TEXT NOT NULL,
        received_utc INTEGER NOT NULL,
        state TEXT NOT NULL,
        reason TEXT NOT NULL DEFAULT '',
        lease_until INTEGER NOT NULL DEFAULT 0,
        score INTEGER NOT NULL DEFAULT 0,
        time_s INTEGER NOT NULL DEFAULT 0,
        version TEXT NOT NULL DEFAULT '',
        done_utc INTEGER NOT NULL DEFAULT 0
    );
    CREATE INDEX replay_pending ON replay (id) WHERE state = 'pending';
    CREATE INDEX replay_player ON replay (tour_id, account_id, state);
    CREATE INDEX replay_digest ON replay (digest);
    CREATE TABLE replay_owner (
        digest TEXT PRIMARY KEY,
        account_id INTEGER NOT NULL
    );
    CREATE TABLE verified_best (
        tour_id INTEGER NOT NULL REFERENCES tournament (id) ON DELETE CASCADE,
        account_id INTEGER NOT NULL REFERENCES account (id) ON DELETE CASCADE,
        score INTEGER NOT NULL,
        time_s INTEGER NOT NULL,
        received_utc INTEGER NOT NULL,
        replay_id INTEGER NOT NULL,
        PRIMARY KEY (tour_id, account_id)
    );
    CREATE INDEX verified_best_rank ON verified_best (tour_id, score DESC, time_s, received_utc);
    CREATE INDEX verified_best_account ON verified_best (account_id);
    CREATE TABLE tour_replay_mode (
        tour_id INTEGER PRIMARY KEY,
        mode TEXT NOT NULL
    );
    CREATE TABLE series_replay_mode (
        series_id INTEGER PRIMARY KEY,
        mode TEXT NOT NULL
    );
    )sql",
    // Version 6: the players and the games received of each tournament, kept by triggers as the
    // rows come and go, so that a page reads a sum of a few rows instead of counting a table.
    // Spread over 16 rows per tournament (by game id, by account id) so that writers of
    // different games seldom meet on one row; a row may go below zero, only the sums count.
    R"sql(
    CREATE TABLE tour_game_count (
        tour_id INTEGER NOT NULL,
        shard INTEGER NOT NULL,
        games INTEGER NOT NULL,
        PRIMARY KEY (tour_id, shard)
    );
    CREATE TABLE tour_player_count (
        tour_id INTEGER NOT NULL,
        shard INTEGER NOT NULL,
        players INTEGER NOT NULL,
        PRIMARY KEY (tour_id, shard)
    );
    INSERT INTO tour_game_count (tour_id, shard, games)
        SELECT tour_id, 0, count(*) FROM submission GROUP BY tour_id;
    INSERT INTO tour_player_count (tour_id, shard, players)
        SELECT tour_id, 0, count(*) FROM best_game GROUP BY tour_id;
    CREATE TRIGGER submission_counted AFTER INSERT ON submission BEGIN
        INSERT INTO tour_game_count (tour_id, shard, games) VALUES (NEW.tour_id, NEW.id % 16, 1)
            ON CONFLICT (tour_id, shard) DO UPDATE SET games = games + 1;
    END;
    CREATE TRIGGER submission_uncounted AFTER DELETE ON submission BEGIN
        INSERT INTO tour_game_count (tour_id, shard, games) VALUES (OLD.tour_id, OLD.id % 16, -1)
            ON CONFLICT (tour_id, shard) DO UPDATE SET games = games - 1;
    END;
    CREATE TRIGGER best_game_counted AFTER INSERT ON best_game BEGIN
        INSERT INTO tour_player_count (tour_id, shard, players)
            VALUES (NEW.tour_id, NEW.account_id % 16, 1)
            ON CONFLICT (tour_id, shard) DO UPDATE SET players = players + 1;
    END;
    CREATE TRIGGER best_game_uncounted AFTER DELETE ON best_game BEGIN
        INSERT INTO tour_player_count (tour_id, shard, players)
            VALUES (OLD.tour_id, OLD.account_id % 16, -1)
            ON CONFLICT (tour_id, shard) DO UPDATE SET players = players - 1;
    END;
    )sql",
    // Version 7: a counter every change to the tournaments moves (by triggers, so the admin's
    // commands and every server process move it alike), for the caches of the tournament list.
    R"sql(
    CREATE TABLE tournament_version (
        id INTEGER PRIMARY KEY CHECK (id = 1),
        version INTEGER NOT NULL
    );
    INSERT INTO tournament_version (id, version) VALUES (1, 1);
    CREATE TRIGGER tournament_version_insert AFTER INSERT ON tournament
        BEGIN UPDATE tournament_version SET version = version + 1; END;
    CREATE TRIGGER tournament_version_update AFTER UPDATE ON tournament
        BEGIN UPDATE tournament_version SET version = version + 1; END;
    CREATE TRIGGER tournament_version_delete AFTER DELETE ON tournament
        BEGIN UPDATE tournament_version SET version = version + 1; END;
    )sql",
};

constexpr int kMigrationCount = static_cast<int>(sizeof(kMigrations) / sizeof(kMigrations[0]));
static_assert(kMigrationCount == kSqliteSchemaVersion, "one migration per schema version");

}  // namespace

int ReadSqliteSchemaVersion(SqliteDb& db) {
    auto exists =
        db.Prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'");
    exists.Step();
    if (exists.Int(0) == 0) return 0;
    auto version = db.Prepare("SELECT max(version) FROM schema_version");
    if (!version.Step() || version.IsNull(0)) return 0;
    return static_cast<int>(version.Int(0));
}

void MigrateSqlite(SqliteDb& db) {
    db.Exec(
        "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL, applied_utc INTEGER NOT NULL)");
    for (;;) {
        SqliteTransaction transaction(db);
        int version = ReadSqliteSchemaVersion(db);
        if (version > kSqliteSchemaVersion) {
            throw StorageError("STORAGE: the database is at schema version " + std::to_string(version) +
                               ", newer than this program (" + std::to_string(kSqliteSchemaVersion) + ")");
        }
        if (version == kSqliteSchemaVersion) {
            transaction.Commit();
            return;
        }
        db.Exec(kMigrations[version]);
        db.Prepare("INSERT INTO schema_version (version, applied_utc) VALUES (?, strftime('%s', 'now'))")
            .Bind(1, int64_t{version + 1})
            .Run();
        transaction.Commit();
    }
}
