// StorageFactory: the storage engine named by a --db value.
#pragma once

#include <memory>
#include <string>

#include "server/storage/DbSettings.h"

class Storage;

// "postgresql://..." (or "postgres://...") names a PostgreSQL database; anything else is the
// path of an SQLite file, created with its folder when missing. Gives nullptr and a message
// in *error when the database cannot be opened. The settings apply to PostgreSQL only.
std::unique_ptr<Storage> OpenStorage(const std::string& spec, std::string* error,
                                     const DbSettings& settings = {});

// The default database: $XDG_DATA_HOME/quellorbit-server/server.sqlite3, or
// ~/.local/share/quellorbit-server/server.sqlite3 when the variable is unset.
std::string DefaultDatabasePath();

// The --db value as messages and logs may show it: a PostgreSQL URI with its password masked
// ("postgresql://app:***@db/quellorbit"), a file path as it is.
std::string ShownDatabase(const std::string& spec);

// True when the value names a PostgreSQL database rather than a file.
bool IsPostgresSpec(const std::string& spec);
