// ReplayExport: `quellorbit [--registry PATH] --export-replay TABLE RANK FILE`: writes the replay
// kept with a stored game to FILE. TABLE is the tournament id (0: the local table), RANK the
// place from 1 as the hall of fame shows it. Exit status 0 when written; 1 with one line on
// standard error when there is no such table or record, the record has no replay, or the file
// cannot be written. Reads the hive only (the hive must be open).
#pragma once

#include <cstdint>

struct ExportReplayOptions;

int32_t ExportReplay(const ExportReplayOptions& options);
