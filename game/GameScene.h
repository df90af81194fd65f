// GameScene: the play screen (scene 2). Shows the board in five tubes, the next ball, the
// counters, the tower that throws each ball and the level's creature; turns taps into slides of
// the falling ball; runs the burst cycle after every landing; carries out the levels and the
// bonuses. The rules of points, levels and the ball stock are ScoreKeeper's; the tournament
// being played and the recording of a lost game are GameRecorder's.
//
// Sections of GameScene.cpp: scene interface (load, activate, update, taps), the fall and the
// burst cycle, levels and bonuses, pause and sound, recording, pictures and helpers.
//
// Everything runs on the frame-loop thread. Several steps block for a while with RunFor
// ("waits": frames are drawn and animators move, input is not dispatched). The first frame of a
// game and the first frame after a completed level start the level.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/RefPtr.h"
#include "base/WString.h"
#include "engine/scenes/Scene.h"
#include "engine/widgets/ControlsCard.h"
#include "game/Ball.h"
#include "game/Board.h"
#include "game/GameRecorder.h"
#include "game/ScoreKeeper.h"

class Animator;
class ReplayWriter;
class CollectorAnimator;
class DropAnimator;
class FrameAnimator;
class KitBitmapFont;
class KitSurface;
class NumberLabel;
class PictureSprite;
class ScoreLog;
class Sound;
class Sprite;
class TextLabel;

namespace GameLayout {
// Button tags.
constexpr int32_t kExitTag = 300;
constexpr int32_t kPauseTag = 301;
constexpr int32_t kSoundTag = 302;
// Where the next ball is previewed.
constexpr int32_t kNextBallX = 210;
constexpr int32_t kNextBallY = 43;
// Time a new ball takes to fall from the launch position to its row.
constexpr int32_t kFallDuration = 8000;
// Where the bonus bubbles start their flight, and how long it takes.
constexpr int32_t kBubbleX = 73;
constexpr int32_t kBubbleY = 289;
constexpr int32_t kBubbleFlight = 1200;
}  // namespace GameLayout

class Session;

class GameScene : public Scene {
public:
    // `session` outlives the scene.
    explicit GameScene(Session& session);
    ~GameScene() override;

    // Builds the screen: pictures, buttons, labels, collectors, fonts and sounds.
    void Load() override;
    // Removes the ball pictures and the labels, clears the board.
    void Unload() override;
    // Starts a new game; the next frame starts level 1.
    void Activate() override;
    // Ends the game's objects (the game is not recorded).
    void Deactivate() override;
    // Starts the level when one is due; the creature's blink test.
    void Update() override;
    // The buttons, and taps that slide the falling ball.
    void SpriteTapped(Sprite* sprite, int32_t x, int32_t y) override;
    // Keys tap for the player: Left / Right the neighbouring tube, 1-5 that tube, P the pause
    // button, M the sound button. The tap takes the stylus's road, so a move by key is a move by
    // tap in every respect (the score log included). Escape pauses and asks whether to leave
    // (AskToLeave), so that one stray key does not end a game.
    void KeyDown(int32_t key, const KitKeyList* keys) override;
    // The keys above are taps: waits throw them away and stop on them as they do on taps.
    bool KeyActsAsTap(int32_t key) const override;
    // F1 opens the controls card, which the next key or tap closes. While the leave question
    // shows, every event answers it or is dropped.
    bool InterceptInput(const InputEvent& event) override;
    // What F1 shows on the play screen.
    static const char16_t* const kControls;

    // Stores the finished game in the current score table; true for a new local top-seven game.
    virtual bool RecordGame();
    // Starts the level of the current level index (blocking).
    virtual void StartLevel();
    // Level complete (bonuses, the next level follows) or game over (recorded, scene switch).
    virtual void EndLevel(bool complete);
    // The current drop has reached its row.
    virtual void BallLanded();
    // The level-1 creature blinks.
    virtual void Blink();
    // Picture and animation of the level's creature.
    virtual void ShowLevelCreature();
    // Pauses or resumes the game.
    virtual void TogglePause();
    // Sound on or off.
    virtual void ToggleSound();
    // The paused screen: runs frames with input until the game is resumed or left.
    virtual void PauseLoop();
    // Pauses the game and asks "Leave this game?": Escape again or the exit button leaves to
    // the menu (as the exit button's tap does), any other key or tap goes back to the game.
    void AskToLeave();
    bool AskingToLeave() const { return m_leaveAnswer == LeaveAnswer::kWaiting; }
    // The level bonus flies into the score.
    virtual void FlyLevelBonus(int32_t value);
    // Extra balls fly into the remaining-balls counter.
    virtual void FlyRemainBonus(int32_t value);
    // Starts a drop unless the level is over.
    virtual void DropBall(int32_t column, int32_t row, int32_t duration);
    // Makes and starts the current drop of the current ball picture down to the row.
    virtual void StartDrop(int32_t row, int32_t duration);
    // Left edge of the column of x.
    virtual int32_t ColumnX(int32_t x);
    // Column of a screen x.
    virtual int32_t ColumnIndex(int32_t x);
    // Burst values on the board and their points.
    virtual void ScoreBursts();
    // The burst cycle: bursts, falls and the empty-board bonus until no line is left.
    virtual void ResolveBursts();
    // A random ball without a line into the empty cell, with its picture.
    virtual void PlaceRandomBall(int32_t column, int32_t row);
    // Throws the next ball.
    virtual void NextBall();
    // Decides level complete or game over after a landing.
    virtual void CheckLevelEnd();
    // Half the score as a bonus when the board is empty.
    virtual void EmptyBoardBonus();
    // Random balls into the lowest empty cells.
    virtual void FillBalls(int32_t count);
    // The burst or hide effect for every marked ball, then the points.
    virtual void BurstEffects();
    // Removes the game's pictures and effects.
    virtual void Cleanup();
    // Removes every ball picture.
    virtual void RemoveBallPictures();
    // The burst cycle and the end test after a landing.
    virtual void AfterLanding();
    // Shows a bonus number dropping down the board.
    virtual void ShowBonus(int32_t value);
    // Moves the picture of (column, row) down to targetRow.
    virtual void AnimateFall(int32_t column, int32_t row, int32_t targetRow);
    // The best score follows the score when it passes it.
    virtual void UpdateBestScore();
    // A centred message for `duration` ms, or until a tap.
    virtual void ShowMessage(const WString& text, int32_t duration);
    // Whether the falling ball with its top at y may slide from the column at fromX to toX.
    virtual bool PathClear(int32_t y, int32_t fromX, int32_t toX);

    // What tests and the benchmark look at.
    Board& GetBoard() { return m_board; }
    PictureSprite* CellPicture(int32_t column, int32_t row) const {
        return m_cellPictures[BoardGeometry::CellIndex(column, row)];
    }
    // Gives the cell a picture of its ball (for boards set up directly).
    void SetCellPicture(int32_t column, int32_t row);
    // Pictures for every occupied cell that has none, and none for empty cells.
    void SyncCellPictures();
    // Replaces the falling ball or the next ball (and its picture), for positions set up directly.
    void SetCurrentBall(const Ball& ball);
    void SetNextBall(const Ball& ball);
    DropAnimator* CurrentDrop() const { return m_currentDrop.Get(); }
    PictureSprite* CurrentBallPicture() const { return m_currentBallPicture; }
    const Ball& CurrentBall() const { return m_currentBall; }
    const Ball& NextBallValue() const { return m_nextBall; }
    int32_t LevelIndex() const { return m_keeper.LevelIndex(); }
    bool LevelOver() const { return m_levelOver; }
    bool Paused() const { return m_paused; }
    int32_t LastBlink() const { return m_lastBlink; }
    // The score, best score and remaining balls as their labels show them.
    int32_t Score() const;
    int32_t BestScore() const;
    int32_t Remaining() const;
    int32_t LevelNumber() const { return m_keeper.LevelNumber(); }
    // Sets the score (the best follows) or the stock directly, labels included.
    void SetScore(int32_t score);
    void SetRemaining(int32_t remaining);
    uint32_t EffectsSeed() const { return m_effectsSeed; }
    ScoreLog* GetScoreLog() const { return m_recorder.Log(); }
    PictureSprite* PauseButton() const { return m_pauseButton; }
    PictureSprite* SoundButton() const { return m_soundButton; }
    PictureSprite* CreaturePicture() const { return m_creaturePicture.Get(); }
    // Balls thrown since the game started.
    int32_t BallsThrown() const { return m_ballsThrown; }
    // The game has ended (lost, not left).
    bool GameOver() const { return m_gameOver; }
    // The replay of the game that has just ended (empty when it was not recorded).
    const std::vector<uint8_t>& ReplayBytes() const { return m_replayBytes; }

private:
    Session& m_session;
    // A game for a tournament that has not started: its start, then the tournament screen.
    void RefuseNotStartedTournament();
    // Whether a ball picture answers taps (the falling ball does, so that a tap on it slides it).
    enum class BallTaps { kIgnored, kAnswered };

    // A ball picture at (x, y) showing the ball's face.
    PictureSprite* AddBallPicture(const Ball& ball, int32_t x, int32_t y, BallTaps taps);
    // The score and best-score labels show the keeper's counters.
    void ShowScore();
    // The remaining-balls label shows the keeper's stock.
    void ShowRemaining();
    // A bonus bubble has reached the score or the remaining-balls label.
    void ScoreBubbleArrived(int32_t value);
    void BallsBubbleArrived(int32_t value);
    // The tower throws a ball: its animation and sound, then a wait.
    void TowerThrow();
    // The current and next ball pictures for the balls just drawn.
    void ShowCurrentAndNextBall();
    // wait N ms: frames with animation only, taps thrown away.
    void Wait(int32_t ms);
    // The application is ending (the window was closed).
    bool AppQuitting() const;
    void Play(Sound* sound);
    void RemoveCreature();
    void RemoveLids();
    void SetButtonFrame(PictureSprite* button, int32_t frame);
    // Hides (pausing) or shows the picture of every occupied cell.
    void ShowBoard(bool visible);
    // Recording (Session::recordGames): the header of the game, then the recorder holds the
    // frame clock; FinishRecording encodes it into m_replayBytes.
    void StartRecording();
    void FinishRecording();
    // A watched replay has ended or was left (Session::playbackReturnScene).
    void EndWatching();
    // Resume half of TogglePause.
    void ResumeGame();
    // What the exit button does: back to the menu, the game not recorded.
    void LeaveToMenu();
    // Queues a stylus down and up at (x, y), as the player's tap there would.
    void TapForPlayer(int32_t x, int32_t y);
    // The tube a key names (0..4), or -1.
    int32_t KeyColumn(int32_t key) const;

    Board m_board;
    // The counters and the rules of points, levels and the stock.
    ScoreKeeper m_keeper;
    // The tournament being played, its log, and the recording of the game.
    GameRecorder m_recorder;
    int32_t m_columnX[BoardGeometry::kColumns] = {};
    PictureSprite* m_cellPictures[BoardGeometry::kCells] = {};
    Ball m_currentBall;
    Ball m_nextBall;
    PictureSprite* m_currentBallPicture = nullptr;
    PictureSprite* m_nextBallPicture = nullptr;
    // The scene's own reference to the last drop.
    RefPtr<DropAnimator> m_currentDrop;
    bool m_levelOver = true;
    bool m_paused = false;
    // The leave question's state: kNone when it does not show.
    enum class LeaveAnswer { kNone, kWaiting, kLeave, kStay };
    LeaveAnswer m_leaveAnswer = LeaveAnswer::kNone;
    int32_t m_lastBlink = -1;
    uint32_t m_effectsSeed = 0;
    int32_t m_ballsThrown = 0;
    bool m_gameOver = false;
    // The burst setting of the game: the session's, or the replay's when one is played back.
    bool m_burstEffect = true;
    bool m_soundBeforePlayback = true;
    std::unique_ptr<ReplayWriter> m_writer;
    std::vector<uint8_t> m_replayBytes;

    NumberLabel* m_scoreLabel = nullptr;
    NumberLabel* m_bestLabel = nullptr;
    NumberLabel* m_levelLabel = nullptr;
    NumberLabel* m_remainLabel = nullptr;
    NumberLabel* m_bonusLabel = nullptr;
    CollectorAnimator* m_scoreCollector = nullptr;
    CollectorAnimator* m_remainCollector = nullptr;
    NumberLabel* m_burstLabels[BoardGeometry::kCells] = {};

    PictureSprite* m_pauseButton = nullptr;
    PictureSprite* m_soundButton = nullptr;
    PictureSprite* m_exitButton = nullptr;
    ControlsCard m_card;
    RefPtr<PictureSprite> m_towerPicture;
    RefPtr<FrameAnimator> m_towerAnimator;
    RefPtr<PictureSprite> m_creaturePicture;
    RefPtr<FrameAnimator> m_creatureAnimator;
    // The blink lids live as long as the scene and are only shown and hidden, so that a blink
    // allocates nothing; m_lidsTimer hides them again.
    RefPtr<PictureSprite> m_lids;
    RefPtr<Animator> m_lidsTimer;

    KitSurface* m_ballsPicture = nullptr;
    KitBitmapFont* m_smallFont = nullptr;
    KitBitmapFont* m_mediumFont = nullptr;
    KitBitmapFont* m_bigFont = nullptr;
    KitBitmapFont* m_digitsFont = nullptr;

    Sound* m_burstSound = nullptr;
    Sound* m_gameOverSound = nullptr;
    Sound* m_levelSound = nullptr;
    Sound* m_hideSound = nullptr;
    Sound* m_blinkSound = nullptr;
    Sound* m_throwSound = nullptr;
    Sound* m_landSound = nullptr;
};
