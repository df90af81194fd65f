// SqliteSchema: the SQLite schema versions and the migrations between them.
#pragma once

class SqliteDb;

// The version a database is at after MigrateSqlite.
constexpr int kSqliteSchemaVersion = 7;

// Brings the database to kSqliteSchemaVersion, one migration per version, each in its own
// transaction. Throws StorageError for a database newer than this program knows.
void MigrateSqlite(SqliteDb& db);

// The version recorded in the database (0 for a new one).
int ReadSqliteSchemaVersion(SqliteDb& db);
