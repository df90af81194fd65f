// ReplayJudge: what one run of the verifier says about a queued replay.
//
// Verified only when the verifier played the replay to its end and it is this tournament's
// (id and seed) with exactly the score the player sent; everything else is refused with the
// reason, or "unverifiable" when the verifier says the replay is of a version it does not
// play. The database's own checks follow in ReplayStore::FinishReplay (the sent log, the
// replay's owner). A pure function: no I/O.
#pragma once

#include <optional>

#include "server/storage/Storage.h"
#include "server/verify/ReplayStore.h"
#include "server/verify/VerifierProcess.h"

// The judgement of `run`; none when the run says nothing about the replay (the verifier could
// not be started, or was stopped): the replay then stays pending. `tournament` is the replay's
// tournament when it is stored.
std::optional<ReplayVerdict> JudgeRun(const VerifierRun& run, const PendingReplay& pending,
                                      const std::optional<Tournament>& tournament,
                                      const VerifierLimits& limits);
