// PostgresSchema: the PostgreSQL schema versions and the migrations between them.
//
// The versions are the SQLite schema's versions: version N holds the same tables, columns and
// keys in both engines (PostgreSQL's own types and identity columns), so a database moves
// between engines by its data alone and a new version is written for both at once.
#pragma once

class PostgresDb;

// The version a database is at after MigratePostgres.
constexpr int kPostgresSchemaVersion = 7;

// Brings the database to kPostgresSchemaVersion, one migration per version, each in its own
// transaction under an advisory lock, so several processes starting at once migrate once.
// Throws StorageError for a database newer than this program knows.
void MigratePostgres(PostgresDb& db);

// The version recorded in the database (0 for a new one).
int ReadPostgresSchemaVersion(PostgresDb& db);
