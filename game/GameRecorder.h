// GameRecorder: the play screen's link to the score tables — the tournament a game is played
// for, its best score and seed, the log of a tournament game, and the storing of a lost game in
// the current score table.
//
// Reads the current tournament when a game starts and again when it is recorded (the lists and
// tables are loaded for each call and discarded); leaves the top-seven flag and the last entry
// index in the session for the screens that follow a game.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "base/WString.h"

class ScoreLog;
class Session;
struct ReplayHeader;

class GameRecorder {
public:
    // `session` holds the current tournament and receives the last game's result.
    explicit GameRecorder(Session& session);
    ~GameRecorder();
    GameRecorder(const GameRecorder&) = delete;
    GameRecorder& operator=(const GameRecorder&) = delete;

    // A new game: forgets the last game's result, drops an earlier game's log, reads the current
    // tournament's best score and seed, and starts a log when a tournament game is played
    // (not for a tournament that has not started, whose game is not played).
    void StartGame();
    // A replayed game: the tournament, its seed and start and the best score come from the
    // replay's header, and nothing is read from the hive.
    void StartReplayedGame(const ReplayHeader& header);
    // The game's objects end: its log (if any) goes.
    void ReleaseLog();
    // Stores the finished game with `score` in the current score table; true for a new local
    // top-seven game. `replay` (may be empty) is kept with the record, in the same transaction.
    bool RecordGame(int32_t score, std::span<const uint8_t> replay = {});

    // Best stored score of the table the game is played for (0 for an empty table).
    int32_t BestScore() const { return m_bestScore; }
    // Seed of the tournament the game is played for.
    uint32_t TournamentSeed() const { return m_tournamentSeed; }
    // The tournament's id (0: the local table) and start.
    uint32_t TournamentId() const { return m_tournamentId; }
    int32_t TournamentStart() const { return m_tournamentStart; }
    // Whether the game is played in a tournament (not for the local table).
    bool TournamentGame() const;
    // Whether the game is for a tournament that has not started yet: it is not played, since the
    // server refuses every game played before a tournament's start.
    bool TournamentNotStarted() const { return !m_startsText.IsEmpty(); }
    // "Starts ..." for such a tournament, empty otherwise.
    const WString& StartsText() const { return m_startsText; }
    // The log of the tournament game being played, or null.
    ScoreLog* Log() const { return m_scoreLog.get(); }

private:
    Session& m_session;
    int32_t m_bestScore = 0;
    uint32_t m_tournamentSeed = 0;
    uint32_t m_tournamentId = 0;
    int32_t m_tournamentStart = 0;
    WString m_startsText;
    std::unique_ptr<ScoreLog> m_scoreLog;
};
