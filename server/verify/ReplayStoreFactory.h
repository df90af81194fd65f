// ReplayStoreFactory: the replay store on the database a --db value names.
#pragma once

#include <memory>
#include <string>

#include "server/storage/DbSettings.h"

class ReplayStore;

// As OpenStorage (storage/StorageFactory.h) reads the value; the database must have been
// opened by OpenStorage first (which brings its schema up to date). Throws StorageError when
// it cannot be opened.
std::unique_ptr<ReplayStore> OpenReplayStore(const std::string& spec, const DbSettings& settings = {});
