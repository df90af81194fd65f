// ReplayJudge: the run's end, the verifier's output and the comparison with the sent game.
#include "server/verify/ReplayJudge.h"

#include <csignal>

#include "server/verify/VerifierOutput.h"

namespace {

// Turns one finished verifier run into a verdict, with the first check that fails deciding it. How
// the process ended comes first, then its exit status, then the first line of its output, and last
// the tournament id, seed and score that line reports. Only a run that passes them all carries a
// score, log and version onward; the others carry a state and a reason.
constexpr size_t kMaxReasonBytes = 200;

// Score, log and version keep their empty defaults, so a refusal never passes on figures from the
// run.
ReplayVerdict Refused(std::string reason, ReplayState state = ReplayState::kRefused) {
    ReplayVerdict verdict;
    verdict.state = state;
    verdict.reason = std::move(reason);
    return verdict;
}

// The verifier's message (its last non-empty line of stderr), cut to a stored reason's length.
std::string Message(const std::string& err) {
    // For "a\nbad seed\n" the last character that is not blank is at 9 and the line break before
    // it at 1, so the result is the 8 characters "bad seed". Blank output gives an empty message,
    // which the caller replaces.
    size_t end = err.find_last_not_of("\r\n \t");
    if (end == std::string::npos) return {};
    size_t start = err.find_last_of('\n', end);
    std::string line = err.substr(start == std::string::npos ? 0 : start + 1,
                                  end + 1 - (start == std::string::npos ? 0 : start + 1));
    if (line.size() > kMaxReasonBytes) line.resize(kMaxReasonBytes);
    return line;
}

}  // namespace

std::optional<ReplayVerdict> JudgeRun(const VerifierRun& run, const PendingReplay& pending,
                                      const std::optional<Tournament>& tournament,
                                      const VerifierLimits& limits) {
    switch (run.end) {
        case VerifierEnd::kNotStarted:
        case VerifierEnd::kStopped:
            // No verdict rather than a refusal: the fault lies with the run, and the replay must
            // stay in the queue for another one.
            return std::nullopt;
        case VerifierEnd::kTimedOut:
            return Refused("the verifier ran longer than " + std::to_string(limits.timeoutMs / 1000) +
                           " s and was stopped");
        case VerifierEnd::kOutputTooLong:
            return Refused("the verifier wrote more than " + std::to_string(limits.maxOutputBytes) +
                           " bytes and was stopped");
        case VerifierEnd::kSignalled:
            // A process over its CPU limit gets SIGXCPU at the soft limit and SIGKILL at the hard
            // one, so both are reported as CPU time used up.
            if (run.signal == SIGXCPU || run.signal == SIGKILL) {
                return Refused("the verifier used more than its " + std::to_string(limits.cpuSeconds) +
                               " s of CPU time");
            }
            return Refused("the verifier crashed (signal " + std::to_string(run.signal) + ")");
        case VerifierEnd::kExited:
            break;
    }
    if (run.exitCode != 0) {
        std::string message = Message(run.err);
        if (message.empty())
            message = "the verifier failed (exit status " + std::to_string(run.exitCode) + ")";
        // The verifier names the version of a replay it does not play; such a replay may be
        // sound, so it is kept apart from the refused ones.
        bool otherVersion = message.find("version") != std::string::npos;
        // The search is case-sensitive and sees only the shortened message, so rewording the
        // verifier's message can move replays between the two states. The exit status fallback
        // lacks the word and is therefore refused.
        return Refused(message, otherVersion ? ReplayState::kUnverifiable : ReplayState::kRefused);
    }
    std::string why;
    // Later lines are ignored; without a line break, find gives npos and the whole output is
    // taken.
    std::string line = run.out.substr(0, run.out.find('\n'));
    std::optional<VerifierOutput> output = ParseVerifierOutput(line, &why);
    if (!output) return Refused("the verifier's output is not understood: " + why);
    // Must come before the seed check, which reads the tournament.
    if (!tournament) return Refused("the tournament is no longer stored");
    if (output->tournament != pending.tourId) {
        return Refused("the replay is of tournament " + std::to_string(output->tournament) + ", not " +
                       std::to_string(pending.tourId));
    }
    if (output->seed != static_cast<int64_t>(tournament->seed)) {
        return Refused("the replay's seed " + std::to_string(output->seed) + " is not the tournament's");
    }
    // The score must match exactly, so a replay that plays to 520 is refused for a claim of 500
    // although it is better.
    if (output->score != pending.claimedScore) {
        return Refused("the replay plays to " + std::to_string(output->score) + " points, not the " +
                       std::to_string(pending.claimedScore) + " sent");
    }
    ReplayVerdict verdict;
    verdict.state = ReplayState::kVerified;
    verdict.score = output->score;
    // The log goes along because FinishReplay looks for an accepted game with this very log.
    verdict.log = output->log;
    verdict.version = output->version;
    return verdict;
}
