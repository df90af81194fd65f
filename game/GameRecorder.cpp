// GameRecorder: the tournament a game is played for, its log, and the recording of a lost game.
#include "game/GameRecorder.h"

#include "game/Session.h"
#include "platform/Clock.h"
#include "replay/Replay.h"
#include "tournament/CurrentTournament.h"
#include "tournament/ScoreLog.h"
#include "tournament/ScoreRecord.h"
#include "tournament/ScoreTable.h"
#include "tournament/StoreNotice.h"
#include "tournament/TournamentList.h"
#include "tournament/TournamentRecord.h"

GameRecorder::GameRecorder(Session& session) : m_session(session) {}
GameRecorder::~GameRecorder() = default;

void GameRecorder::StartGame() {
    m_session.ForgetLastGame();
    ReleaseLog();

    TournamentList list;
    list.Load(TournamentsPath());
    TournamentRecord* tournament = ResolveCurrentTournament(list, m_session.currentTournamentId);
    ScoreTable table;
    table.Load(*tournament);
    ScoreRecord* best = table.RecordAt(0);
    m_bestScore = best ? static_cast<int32_t>(best->score) : 0;
    m_tournamentSeed = tournament->seed;
    m_tournamentId = static_cast<uint32_t>(m_session.currentTournamentId);
    m_tournamentStart = tournament->start;
    m_startsText = TournamentStarted(*tournament, LocalTimeSeconds()) ? WString() : ::StartsText(*tournament);
    if (TournamentGame() && !TournamentNotStarted())
        m_scoreLog = std::make_unique<ScoreLog>(static_cast<uint32_t>(tournament->start));
}

void GameRecorder::StartReplayedGame(const ReplayHeader& header) {
    // A replay watched changes nothing of the last game's result.
    ReleaseLog();
    Replay replay(header);
    m_bestScore = replay.Setting("BEST_SCORE", 0);
    m_tournamentSeed = header.tournamentSeed;
    m_tournamentId = header.tournamentId;
    m_tournamentStart = header.tournamentStart;
    m_startsText = WString();
    if (TournamentGame()) m_scoreLog = std::make_unique<ScoreLog>(static_cast<uint32_t>(m_tournamentStart));
}

void GameRecorder::ReleaseLog() {
    m_scoreLog.reset();
}

bool GameRecorder::TournamentGame() const {
    return m_tournamentId != 0;
}

bool GameRecorder::RecordGame(int32_t score, std::span<const uint8_t> replay) {
    // The local table made on first need and the table's save are one change: kept together or
    // not at all, with one sync and at most one wait for another program's lock.
    Registry::Transaction transaction;
    TournamentList list;
    list.Load(TournamentsPath());
    TournamentRecord* tournament = ResolveCurrentTournament(list, m_session.currentTournamentId);
    ScoreTable table;
    table.Load(*tournament);

    auto record = std::make_unique<ScoreRecord>();
    record->playerName = tournament->player;
    record->score = static_cast<uint32_t>(score);
    record->replay.assign(replay.begin(), replay.end());
    // Wrapping like the stored 32-bit word: a start time from the service may lie anywhere.
    record->date = static_cast<int32_t>(static_cast<uint32_t>(LocalTimeSeconds()) -
                                        static_cast<uint32_t>(tournament->start));

    bool topSeven = false;
    if (TournamentGame()) {
        if (m_scoreLog) record->log = m_scoreLog->Render();
        // One record per player: the best game, with its date and log.
        ScoreRecord* found = nullptr;
        for (int32_t i = 0; i < table.Count() && !found; ++i)
            if (table.RecordAt(i)->playerName == record->playerName) found = table.RecordAt(i);
        if (found) {
            if (record->score >= found->score) {
                found->score = record->score;
                found->date = record->date;
                found->log = record->log;
                found->replay = std::move(record->replay);
            }
        } else {
            table.Insert(record.release());
        }
        m_session.lastGameTopSeven = false;
        m_session.lastEntryIndex = -1;
    } else {
        int32_t rank = table.Insert(record.release());
        m_session.lastEntryIndex = rank;
        topSeven = rank < 7;
        m_session.lastGameTopSeven = topSeven;
    }
    table.Release(true);
    const Registry::Result kept = transaction.Commit();
    if (kept != Registry::kOk) {
        StoreNotice::Report("the game's result", kept);
        // No stored record to name: the new record screen would name the one stored at that
        // place, another game's.
        m_session.ForgetLastGame();
        return false;
    }
    return topSeven;
}
