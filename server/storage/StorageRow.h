// StorageRow: one row of a result, as both engines give it, for the readers of StorageRecords.
//
// SQLite steps a statement row by row (SqliteStatement is the row it stands on); libpq hands over
// the whole result (PgRow names one row of it). Columns are 0-based, in the order of the column
// lists of StorageRecords.h.
#pragma once

#include <cstdint>
#include <string>

class StorageRow {
public:
    virtual ~StorageRow() = default;
    virtual int64_t Int(int column) const = 0;
    virtual std::string Text(int column) const = 0;
    virtual bool IsNull(int column) const = 0;
};
