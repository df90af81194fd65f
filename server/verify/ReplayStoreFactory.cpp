// ReplayStoreFactory: the engine's link under the one SQL store.
#include "server/verify/ReplayStoreFactory.h"

#include "server/storage/StorageFactory.h"
#include "server/verify/PostgresReplayLink.h"
#include "server/verify/SqlReplayStore.h"
#include "server/verify/SqliteReplayLink.h"

// Chooses the database link from the form of the spec, PostgreSQL if it is recognised as such and
// SQLite otherwise, and hands it to the one SQL store, which owns it.
std::unique_ptr<ReplayStore> OpenReplayStore(const std::string& spec, const DbSettings& settings) {
    if (IsPostgresSpec(spec))
        return std::make_unique<SqlReplayStore>(std::make_unique<PostgresReplayLink>(spec, settings));
    return std::make_unique<SqlReplayStore>(std::make_unique<SqliteReplayLink>(spec));
}
