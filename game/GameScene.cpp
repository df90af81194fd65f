// GameScene: the play screen.
//
// Sections: resources and set-up; the scene interface (activate, update, taps); throwing and
// the fall; the burst cycle; levels and bonuses; pause and sound; recording; helpers.
#include "game/GameScene.h"

#include <cassert>
#include <cstdlib>
#include <string>

#include "base/Log.h"
#include "base/MinStdRandom.h"
#include "engine/animators/BurstAnimator.h"
#include "engine/animators/FrameAnimator.h"
#include "engine/animators/MoveAnimator.h"
#include "engine/resources/ResourceCache.h"
#include "engine/scenes/FrameClock.h"
#include "engine/scenes/FrameHost.h"
#include "engine/scenes/ReplayWatch.h"
#include "engine/scenes/SceneStack.h"
#include "engine/sprites/PictureSprite.h"
#include "engine/widgets/NumberLabel.h"
#include "engine/widgets/QuestionBox.h"
#include "engine/widgets/ScoreBubble.h"
#include "engine/widgets/TextLabel.h"
#include "engine/widgets/WidgetAnimators.h"
#include "game/BoardRules.h"
#include "game/DropAnimator.h"
#include "game/ReplayOverlay.h"
#include "game/Session.h"
#include "platform/Clock.h"
#include "platform/KitBitmapFont.h"
#include "platform/KitSurface.h"
#include "platform/WindowMessages.h"
#include "replay/ReplayCodec.h"
#include "replay/ReplayWriter.h"
#include "sound/Sound.h"
#include "sound/SoundService.h"
#include "tournament/ScoreLog.h"

using namespace BoardGeometry;
using namespace GameLayout;

namespace {

constexpr const char16_t* kGif = u"GIF";
constexpr const char16_t* kWave = u"WAVE";

// Pictures.
constexpr int32_t kBackgroundPicture = 292;
constexpr int32_t kTubesPicture = 257;
constexpr int32_t kGoalLinePicture = 290;
constexpr int32_t kSoundButtonPicture = 308;
constexpr int32_t kPauseButtonPicture = 309;
constexpr int32_t kExitButtonPicture = 307;
constexpr int32_t kBallsPicture = 192;
constexpr int32_t kTowerPicture = 244;
constexpr int32_t kLidsPicture = 262;
// Fonts.
constexpr int32_t kSmallFont = 194;
constexpr int32_t kBigFont = 195;
constexpr int32_t kDigitsFont = 229;
constexpr int32_t kMediumFont = 233;
// Sounds.
constexpr int32_t kBurstSound = 254;
constexpr int32_t kGameOverSound = 270;
constexpr int32_t kLevelSound = 241;
constexpr int32_t kHideSound = 268;
constexpr int32_t kBlinkSound = 266;
constexpr int32_t kThrowSound = 259;
constexpr int32_t kLandSound = 265;

// Layers.
constexpr int32_t kTowerLayer = 1;
constexpr int32_t kTubesLayer = 2;
constexpr int32_t kControlLayer = 10;
constexpr int32_t kBallLayer = 20;
constexpr int32_t kLidsLayer = 21;
constexpr int32_t kBubbleLayer = 40;
constexpr int32_t kPauseTextLayer = 101;
constexpr int32_t kMessageLayer = 200;
constexpr int32_t kQuestionLayer = 300;
// The leave question's middle: over the board, clear of the counters.
constexpr int32_t kLeaveQuestionY = 150;
// How long the start of a tournament that has not started shows, as long as an error message.
constexpr int32_t kStartsMessageMs = 3000;

constexpr int32_t kButtonWidth = 15;
constexpr int32_t kButtonHeight = 13;
constexpr int32_t kTowerFrameWidth = 82;
constexpr int32_t kTowerFrameHeight = 215;
constexpr int32_t kThrowDuration = 600;
constexpr int32_t kThrowWait = 610;
constexpr int32_t kBlinkDuration = 300;
constexpr int32_t kBurstDuration = 300;
constexpr int32_t kFallStepDuration = 50;
// Frame strips of the tower and the creatures hold their frames side by side.
constexpr FrameAxis kHorizontalStrip = FrameAxis::kSideBySide;

// The creature of each level, chosen by level number mod 5.
struct Creature {
    int32_t picture;
    int32_t frameWidth, frameHeight;
    int32_t x, y;
    int32_t cycle;
};
constexpr Creature kCreatures[5] = {
    {322, 110, 100, 142, 151, 2000},  // levels 5, 10, 15, ...
    {271, 100, 100, 140, 171, 1000},  // levels 1, 6, 11, ...
    {272, 90, 120, 143, 150, 1500},   // levels 2, 7, 12, ...
    {273, 100, 100, 140, 168, 1000},  // levels 3, 8, 13, ...
    {323, 100, 100, 136, 167, 2000},  // levels 4, 9, 14, ...
};

// Hides a sprite a while after it was started; reusable, so that a blink allocates nothing.
class HideAfterAnimator : public Animator {
public:
    HideAfterAnimator(Sprite* sprite, int32_t delay) : m_sprite(sprite), m_delay(delay) {}
    void Finish() override {
        m_sprite->visible = false;
        finished = true;
    }
    void Step(int32_t now) override {
        if (ElapsedTicks(now, startTick) >= m_delay) Finish();
    }

private:
    RefPtr<Sprite> m_sprite;
    int32_t m_delay;
};

// Left edge of a ball's face on the balls picture (its top half; the lower half is unused).
int32_t BallFaceX(const Ball& ball) {
    return 100 * ball.colour + 25 * ball.number;
}

// The play screen's labels and bubbles are shown at once, ignore taps and keep the font's spacing.
NumberLabel* MakeLabel(int32_t value, int32_t x, int32_t y, int32_t layer, KitBitmapFont* font) {
    auto* label = new NumberLabel(value, x, y, layer, {.visible = true}, 0);
    label->SetFont(font);
    return label;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Resources and set-up

GameScene::GameScene(Session& session) : Scene(SceneIds::kGame), m_session(session), m_recorder(session) {
    for (int32_t i = 0; i < kColumns; ++i) m_columnX[i] = kColumnX[i];
}

GameScene::~GameScene() {
    // The scene's base settles the bubbles still in flight after this scene's own parts are
    // gone: from then on they only reach the labels.
    if (m_scoreCollector) m_scoreCollector->SetArrivalHandler(nullptr);
    if (m_remainCollector) m_remainCollector->SetArrivalHandler(nullptr);
    m_recorder.ReleaseLog();
    m_currentDrop.Reset();
    m_towerAnimator.Reset();
    m_towerPicture.Reset();
    m_creatureAnimator.Reset();
    m_creaturePicture.Reset();
    m_lidsTimer.Reset();
    m_lids.Reset();
}

void GameScene::Load() {
    m_board.ClearCells();
    m_board.ClearMarks();
    for (int32_t i = 0; i < kColumns; ++i) m_columnX[i] = kColumnX[i];

    PictureSprite* background =
        AddPictureFromResource(kBackgroundPicture, kGif, 0, 0, 0, 0, 0, -1, -1, false);
    background->enabled = true;
    PictureSprite* tubes =
        AddPictureFromResource(kTubesPicture, kGif, 8, 55, kTubesLayer, 0, 0, -1, -1, false);
    tubes->SetOpacity(100);
    m_ballsPicture = GetPicture(kBallsPicture, kGif);
    SetColorKeyFromPixel(m_ballsPicture, 0, 0);

    m_soundButton = AddPictureFromResource(kSoundButtonPicture, kGif, 190, 308, kControlLayer, 0, 0,
                                           kButtonWidth, kButtonHeight, false);
    SetColorKeyFromPixel(m_soundButton, 0, 0);
    m_soundButton->tag = kSoundTag;
    m_soundButton->enabled = true;
    SetButtonFrame(m_soundButton, m_session.soundOn ? 0 : 1);
    m_pauseButton = AddPictureFromResource(kPauseButtonPicture, kGif, 209, 308, kControlLayer, 0, 0,
                                           kButtonWidth, kButtonHeight, false);
    SetColorKeyFromPixel(m_pauseButton, 0, 0);
    m_pauseButton->tag = kPauseTag;
    m_pauseButton->enabled = true;
    m_exitButton =
        AddPictureFromResource(kExitButtonPicture, kGif, 226, 308, kControlLayer, 0, 0, -1, -1, false);
    SetColorKeyFromPixel(m_exitButton, 5, 0);
    m_exitButton->tag = kExitTag;
    m_exitButton->enabled = true;
    m_card.Set(this, kControls);
    AddPictureFromResource(kGoalLinePicture, kGif, kLeft, kGoalLineY, kControlLayer, 0, 0, -1, -1, false);

    m_smallFont = GetFont(kSmallFont, kGif, 0);
    m_bigFont = GetFont(kBigFont, kGif, 0);
    m_mediumFont = GetFont(kMediumFont, kGif, 0);
    m_digitsFont = GetFont(kDigitsFont, kGif, 0);

    m_scoreLabel = MakeLabel(0, 191, 295, 5, m_digitsFont);
    m_bestLabel = MakeLabel(0, 189, 160, 110, m_mediumFont);
    m_levelLabel = MakeLabel(0, 189, 129, kControlLayer, m_mediumFont);
    m_remainLabel = MakeLabel(ScoreKeeper::kStartingStock, 189, 98, kControlLayer, m_smallFont);
    for (NumberLabel* label : {m_scoreLabel, m_bestLabel, m_levelLabel, m_remainLabel}) {
        label->SetAnchor(1, 1);
        AddSprite(label);
    }
    m_bonusLabel = MakeLabel(0, 71, 58, kControlLayer, m_mediumFont);
    m_bonusLabel->SetAnchor(2, 1);
    m_bonusLabel->visible = false;
    AddSprite(m_bonusLabel);

    // The bonuses count when their bubbles arrive; the keeper holds the counters.
    m_scoreCollector = new CollectorAnimator(this, m_scoreLabel);
    m_scoreCollector->SetArrivalHandler([this](int32_t value) { ScoreBubbleArrived(value); });
    AddAnimator(m_scoreCollector);
    m_scoreCollector->StartNow();
    m_remainCollector = new CollectorAnimator(this, m_remainLabel);
    m_remainCollector->SetArrivalHandler([this](int32_t value) { BallsBubbleArrived(value); });
    AddAnimator(m_remainCollector);
    m_remainCollector->StartNow();

    // The lids stay on the scene, hidden between blinks.
    m_lids.Reset(AddPictureFromResource(kLidsPicture, kGif, 179, 179, kLidsLayer, 0, 0, 22, 15, false));
    SetColorKeyFromPixel(m_lids.Get(), 0, 0);
    m_lids->visible = false;
    m_lidsTimer.Reset(new HideAfterAnimator(m_lids.Get(), kBlinkDuration));

    m_burstSound = GetSound(kBurstSound, kWave);
    m_gameOverSound = GetSound(kGameOverSound, kWave);
    m_levelSound = GetSound(kLevelSound, kWave);
    m_hideSound = GetSound(kHideSound, kWave);
    m_blinkSound = GetSound(kBlinkSound, kWave);
    m_throwSound = GetSound(kThrowSound, kWave);
    m_landSound = GetSound(kLandSound, kWave);
}

void GameScene::Unload() {
    // Closed without a Deactivate (the window went mid-game): the clock lets go of the game.
    FrameClock::StopRecording();
    FrameClock::StopReplaying();
    m_writer.reset();
    RemoveBallPictures();
    m_board.ClearCells();
    m_board.ClearMarks();
    for (NumberLabel** label : {&m_remainLabel, &m_bestLabel, &m_scoreLabel, &m_levelLabel, &m_bonusLabel}) {
        if (*label) RemoveSprite(*label);
        *label = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// The scene interface

void GameScene::Activate() {
    m_levelOver = true;
    if (m_nextBallPicture) RemoveSprite(m_nextBallPicture);
    m_nextBallPicture = nullptr;

    m_ballsThrown = 0;
    m_gameOver = false;
    m_replayBytes.clear();
    // Counters from 0, the best score from the table the game is played for (from the replay's
    // header when one is played back).
    const Replay* playback = m_session.playback;
    if (playback)
        m_recorder.StartReplayedGame(playback->Header());
    else
        m_recorder.StartGame();
    m_keeper.StartGame(m_recorder.BestScore());
    m_scoreLabel->SetValue(m_keeper.Score());
    m_remainLabel->SetValue(m_keeper.Remaining());
    m_bestLabel->SetValue(m_keeper.BestScore());
    // The options may have changed the sound setting since the button was last drawn.
    SetButtonFrame(m_soundButton, m_session.soundOn ? 0 : 1);
    SetButtonFrame(m_pauseButton, 0);

    if (playback) {
        m_burstEffect = playback->Setting("BURST_BALLS", 1) != 0;
        m_soundBeforePlayback = m_session.soundOn;
        m_session.random.Restore(static_cast<uint32_t>(playback->Setting("RANDOM_SEED", 1)),
                                 static_cast<uint32_t>(playback->Setting("RANDOM_DRAWS", 0)));
        FrameClock::StartReplaying(playback);
        if (m_session.watching) {
            ReplayWatch::Begin();
            ReplayOverlay::Show(this, m_smallFont);
        }
    } else {
        m_burstEffect = m_session.burstEffect;
        if (m_session.recordGames && !m_recorder.TournamentNotStarted()) StartRecording();
    }
    // The collectors live as long as the scene; they start again on the game's own clock, or a
    // replayed game's ticks could all lie before the tick they were loaded at.
    m_scoreCollector->StartNow();
    m_remainCollector->StartNow();
}

void GameScene::EndWatching() {
    ReplayWatch::End();
    if (m_session.playbackReturnScene < 0)
        SetLeaving(true);
    else
        SceneStack::SwitchTo(m_session.playbackReturnScene);
}

void GameScene::StartRecording() {
    ReplayHeader header;
    header.programVersion = ReplayCodec::ProgramVersion();
    header.tournamentId = m_recorder.TournamentId();
    header.tournamentSeed = m_recorder.TournamentSeed();
    header.tournamentStart = m_recorder.TournamentStart();
    FrameClock::SampleStart(&header.startTick, &header.startLocalTime);
    // What changes play or what the board shows; the sound only says what a watcher hears.
    header.settings = {
        {.name = "BEST_SCORE", .value = m_keeper.BestScore()},
        {.name = "BURST_BALLS", .value = m_session.burstEffect ? 1 : 0},
        {.name = "HIDING_BALLS", .value = m_session.hideEffect ? 1 : 0},
        {.name = "MUSIC_ONOFF", .value = m_session.soundOn ? 1 : 0},
        {.name = "RANDOM_DRAWS", .value = static_cast<int32_t>(m_session.random.DrawsSinceSeed())},
        {.name = "RANDOM_SEED", .value = static_cast<int32_t>(m_session.random.LastSeed())},
    };
    m_writer = std::make_unique<ReplayWriter>(std::move(header));
    FrameClock::StartRecording(m_writer.get());
}

void GameScene::FinishRecording() {
    if (!m_writer) return;
    FrameClock::StopRecording();
    std::string error;
    if (!ReplayCodec::Encode(*m_writer, &m_replayBytes, nullptr, &error)) {
        LogMessage(LogLevel::kWarning, "GAME: the game's replay is not kept: %s", error.c_str());
        m_replayBytes.clear();
    }
    m_writer.reset();
}

void GameScene::Deactivate() {
    // A game left before its end keeps no replay.
    FrameClock::StopRecording();
    m_writer.reset();
    if (m_session.playback) {
        ReplayWatch::End();
        FrameClock::StopReplaying();
        m_session.soundOn = m_soundBeforePlayback;
    }
    m_card.Close();
    m_recorder.ReleaseLog();
    if (m_paused) {
        SetButtonFrame(m_pauseButton, 0);
        ResumeAnimators();
        m_paused = false;
    }
    Cleanup();
    if (m_currentDrop) {
        if (!m_currentDrop->IsDone()) m_currentDrop->Finish();
        m_currentDrop->Retire();
    }
    if (m_session.soundOn) SoundService::StopAll();
}

void GameScene::Update() {
    // A watched replay that ran out or was left: back to where it was watched from.
    if (m_session.watching && m_session.playback && !IsLeaving() &&
        (FrameClock::ReplayEnded() || ReplayWatch::LeaveRequested())) {
        EndWatching();
        return;
    }
    if (m_recorder.TournamentNotStarted()) {
        RefuseNotStartedTournament();
        return;
    }
    if (m_levelOver) StartLevel();
    if (m_levelOver) return;
    // The blink test: a new random threshold every frame keeps blinks 5 to 55 seconds apart.
    if (m_keeper.LevelNumber() % 5 == 1) {
        int32_t now = FrameClock::Tick();
        m_session.random.Seed(static_cast<uint32_t>(now));
        // Summed in 64 bits: a last blink near the top of the tick range must not overflow.
        if (now >= static_cast<int64_t>(m_session.random.Next() % 50000) + m_lastBlink + 5000) {
            m_lastBlink = -1;
            Blink();
        }
    }
}

void GameScene::SpriteTapped(Sprite* sprite, int32_t x, int32_t y) {
    switch (sprite ? sprite->tag : 0) {
        case kExitTag:
            LeaveToMenu();
            break;
        case kPauseTag:
            m_session.Click();
            TogglePause();
            break;
        case kSoundTag:
            m_session.Click();
            ToggleSound();
            break;
        default:
            break;
    }

    if (m_levelOver || !m_currentBallPicture || !m_currentDrop || m_currentDrop->IsDone()) return;
    if (x < kLeft || x > kRight || y < kTop || y > kBottom + 1) return;
    int32_t column = (x - kLeft) / kCellSize;
    // A full column takes no ball.
    if (!m_board.Cell(column, 0).IsEmpty()) return;
    int32_t newX = ColumnX(x);
    int32_t fromX = ColumnX(m_currentDrop->X());
    if (!PathClear(m_currentDrop->CurrentY(), fromX, newX)) return;
    int32_t target = CellY(m_board.LandingRow((newX - kLeft) / kCellSize));
    m_currentDrop->Redirect(newX, target);
    if (ScoreLog* log = m_recorder.Log()) log->LogMove(newX);
}

const char16_t* const GameScene::kControls =
    u"Controls\nLeft, Right: one tube over\n1 to 5: straight to that tube\nP: pause, M: sound\n"
    u"Escape: asks to leave\nPad: D-pad, Start pauses,\nBack sound, B asks to leave\n"
    u"Any key or tap closes this card";

void GameScene::KeyDown(int32_t key, const KitKeyList* keys) {
    (void)keys;
    if (key == VK_ESCAPE) {
        AskToLeave();
        return;
    }
    Sprite* button = key == 'P' ? m_pauseButton : key == 'M' ? m_soundButton : nullptr;
    if (button) {
        KitRect rect;
        button->GetRect(&rect);
        TapForPlayer((rect.left + rect.right - 1) / 2, (rect.top + rect.bottom - 1) / 2);
        return;
    }
    const int32_t column = KeyColumn(key);
    // The top of the tube: inside the board for the tap handler, away from every button.
    if (column >= 0) TapForPlayer(kLeft + column * kCellSize + kCellSize / 2, kTop);
}

int32_t GameScene::KeyColumn(int32_t key) const {
    if (key >= '1' && key <= '5') return key - '1';
    if (key >= VK_NUMPAD0 + 1 && key <= VK_NUMPAD0 + 5) return key - VK_NUMPAD0 - 1;
    if (key != VK_LEFT && key != VK_RIGHT) return -1;
    // One tube over from where the falling ball is headed; none past the board's edge.
    if (!m_currentDrop || m_currentDrop->IsDone()) return -1;
    const int32_t column = m_currentDrop->Column() + (key == VK_LEFT ? -1 : 1);
    return column >= 0 && column < kColumns ? column : -1;
}

bool GameScene::KeyActsAsTap(int32_t key) const {
    return key == 'P' || key == 'M' || key == VK_ESCAPE || key == VK_LEFT || key == VK_RIGHT ||
           (key >= '1' && key <= '5') || (key >= VK_NUMPAD0 + 1 && key <= VK_NUMPAD0 + 5);
}

bool GameScene::InterceptInput(const InputEvent& event) {
    if (m_leaveAnswer == LeaveAnswer::kWaiting) {
        // Key ups, moves and typed characters neither answer nor reach the game.
        if (event.type == kInputKeyDown) {
            m_leaveAnswer = event.x == VK_ESCAPE ? LeaveAnswer::kLeave : LeaveAnswer::kStay;
        } else if (event.type == kInputDown) {
            KitRect rect;
            m_exitButton->GetRect(&rect);
            const bool onExit =
                event.x >= rect.left && event.x < rect.right && event.y >= rect.top && event.y < rect.bottom;
            m_leaveAnswer = onExit ? LeaveAnswer::kLeave : LeaveAnswer::kStay;
        }
        return true;
    }
    return m_card.Intercept(event);
}

void GameScene::TapForPlayer(int32_t x, int32_t y) {
    QueueStylusDown(x, y);
    QueueStylusUp(x, y);
}

// ---------------------------------------------------------------------------------------------
// Throwing and the fall

void GameScene::TowerThrow() {
    m_towerAnimator.Reset();
    if (m_towerPicture) RemoveSprite(m_towerPicture.Get());
    m_towerPicture.Reset();

    KitSurface* strip = GetPicture(kTowerPicture, kGif);
    m_towerPicture.Reset(
        AddPicture(strip, 0, 5, kTowerLayer, 0, 0, kTowerFrameWidth, kTowerFrameHeight, false));
    SetColorKeyFromPixel(m_towerPicture.Get(), 0, 0);
    // A strip narrower than one frame (a missing picture) gets no animation.
    if (strip->GetWidth() >= kTowerFrameWidth) {
        m_towerAnimator.Reset(
            new FrameAnimator(m_towerPicture.Get(), kThrowDuration, {.axis = kHorizontalStrip}));
        AddAnimator(m_towerAnimator.Get());
        m_towerAnimator->StartNow();
    }
    Play(m_throwSound);
    Wait(kThrowWait);
    if (m_towerAnimator) RemoveAnimator(m_towerAnimator.Get());
    m_towerAnimator.Reset();
    RemoveSprite(m_towerPicture.Get());
    m_towerPicture.Reset();
}

void GameScene::ShowCurrentAndNextBall() {
    if (m_nextBallPicture) RemoveSprite(m_nextBallPicture);
    m_currentBallPicture = AddBallPicture(m_currentBall, kLaunchX, kLaunchY, BallTaps::kAnswered);
    m_nextBallPicture = AddBallPicture(m_nextBall, kNextBallX, kNextBallY, BallTaps::kIgnored);
}

void GameScene::NextBall() {
    if (m_levelOver) return;
    TowerThrow();
    ++m_ballsThrown;
    m_currentBall = m_nextBall;
    m_session.random.Seed(static_cast<uint32_t>(FrameClock::Tick()));
    m_nextBall.colour = m_session.random.Next() % kBallColours;
    m_nextBall.number = m_session.random.Next() % kBallNumbers;
    ShowCurrentAndNextBall();
    m_keeper.TakeBall();
    ShowRemaining();
    DropBall(kLaunchColumn, m_board.LandingRow(kLaunchColumn), kFallDuration);
}

void GameScene::DropBall(int32_t column, int32_t row, int32_t duration) {
    (void)column;
    (void)duration;
    if (m_levelOver) return;
    // Every ball takes the full fall time from the launch position.
    StartDrop(row, kFallDuration);
}

void GameScene::StartDrop(int32_t row, int32_t duration) {
    assert(m_currentBallPicture && "StartDrop: no current ball picture");
    m_currentDrop.Reset(new DropAnimator(this, m_currentBallPicture, CellY(row), duration));
    AddAnimator(m_currentDrop.Get());
    m_currentDrop->StartNow();
}

void GameScene::BallLanded() {
    int32_t column = m_currentDrop->Column();
    int32_t row = m_board.LandingRow(column);
    Play(m_landSound);
    int32_t index = CellIndex(column, row);
    m_board.cells[index] = m_currentBall;
    // Only a ball thrown into a full launch column lands on an occupied cell; it takes that
    // ball's place, so the old picture must go too.
    if (m_cellPictures[index] && m_cellPictures[index] != m_currentBallPicture)
        RemoveSprite(m_cellPictures[index]);
    m_cellPictures[index] = m_currentBallPicture;
    // The picture belongs to the board now; no ball is falling until the next throw.
    m_currentBallPicture = nullptr;
    m_currentDrop->Finish();
    AfterLanding();
    NextBall();
}

void GameScene::AfterLanding() {
    m_board.ClearMarks();
    ResolveBursts();
    m_board.ClearMarks();
    CheckLevelEnd();
}

int32_t GameScene::ColumnX(int32_t x) {
    return BoardRules::ColumnX(m_columnX, x);
}

int32_t GameScene::ColumnIndex(int32_t x) {
    return BoardRules::ColumnIndex(m_columnX, x);
}

bool GameScene::PathClear(int32_t y, int32_t fromX, int32_t toX) {
    return BoardRules::PathClear(m_board, y, fromX, toX);
}

// ---------------------------------------------------------------------------------------------
// The burst cycle

void GameScene::ResolveBursts() {
    while (m_board.FindRuns() >= m_board.minimumRun) {
        BurstEffects();
        m_board.ResetFallTargets();
        int32_t falls = m_board.ComputeFalls();
        m_board.ApplyFalls(falls > 0);
        for (int32_t row = kRows - 1; row >= 0; --row) {
            for (int32_t column = 0; column < kColumns; ++column) {
                int32_t target = m_board.FallTarget(column, row);
                if (target != -1) AnimateFall(column, row, target);
            }
        }
        if (falls > 0) Wait(100);
        EmptyBoardBonus();
        m_board.ClearMarks();
    }
}

void GameScene::BurstEffects() {
    for (int32_t index = 0; index < kCells; ++index) {
        if (m_board.marks[index].IsEmpty()) continue;
        PictureSprite* picture = m_cellPictures[index];
        m_cellPictures[index] = nullptr;
        if (!picture) continue;
        if (m_burstEffect) {
            Play(m_burstSound);
            auto* burst = new BurstAnimator(this, picture, 3, 3, 50, kBurstDuration, BurstDirection::kOutward,
                                            0.0f, 0.0f);
            AddAnimator(burst);
            burst->StartNow();
            RemoveSprite(picture);
        } else {
            // The hide effect; also used when stored settings have neither effect set, so that
            // the ball still leaves the board.
            auto* fade = new BurstAnimator(this, picture, 1, 1, 1, kBurstDuration, BurstDirection::kOutward,
                                           0.0f, 0.0f);
            AddAnimator(fade);
            fade->StartNow();
            RemoveSprite(picture);
            Play(m_hideSound);
        }
    }
    ScoreBursts();
}

void GameScene::ScoreBursts() {
    int32_t shown = 0;
    for (int32_t column = 0; column < kColumns; ++column) {
        for (int32_t row = 0; row < kRows; ++row) {
            if (!m_board.IsMarked(column, row)) continue;
            NumberLabel* label = MakeLabel(ScoreKeeper::BurstValue(column), 14 + kCellSize * column,
                                           63 + kCellSize * row, kControlLayer, m_smallFont);
            AddSprite(label);
            m_burstLabels[shown++] = label;
        }
    }
    m_keeper.AddPoints(ScoreKeeper::BurstPoints(m_board));
    UpdateBestScore();
    Wait(kBurstDuration);
    for (int32_t i = 0; i < shown; ++i) {
        RemoveSprite(m_burstLabels[i]);
        m_burstLabels[i] = nullptr;
    }
}

void GameScene::AnimateFall(int32_t column, int32_t row, int32_t targetRow) {
    PictureSprite*& from = m_cellPictures[CellIndex(column, row)];
    if (from) {
        auto* move =
            new MoveAnimator(from, from->left, from->top, CellX(column), CellY(targetRow), kFallStepDuration);
        AddAnimator(move);
        move->StartNow();
    }
    m_cellPictures[CellIndex(column, targetRow)] = from;
    from = nullptr;
}

void GameScene::EmptyBoardBonus() {
    std::optional<int32_t> bonus = m_keeper.EmptyBoardBonus(m_board);
    if (!bonus) return;
    ShowBonus(*bonus);
    m_keeper.AddPoints(*bonus);
    UpdateBestScore();
}

void GameScene::ShowBonus(int32_t value) {
    m_bonusLabel->SetValue(value);
    m_bonusLabel->visible = true;
    auto* move = new MoveAnimator(m_bonusLabel, 71, 0, 71, 408, 100);
    AddAnimator(move);
    move->StartNow();
    Wait(150);
}

void GameScene::UpdateBestScore() {
    // The keeper's best follows its score on every change; the labels show both.
    ShowScore();
}

void GameScene::ShowScore() {
    // After Unload the labels are gone; the counters still count.
    if (!m_scoreLabel || !m_bestLabel) return;
    if (m_scoreLabel->GetValue() != m_keeper.Score()) m_scoreLabel->SetValue(m_keeper.Score());
    if (m_bestLabel->GetValue() != m_keeper.BestScore()) m_bestLabel->SetValue(m_keeper.BestScore());
}

void GameScene::ShowRemaining() {
    if (!m_remainLabel) return;
    if (m_remainLabel->GetValue() != m_keeper.Remaining()) m_remainLabel->SetValue(m_keeper.Remaining());
}

void GameScene::ScoreBubbleArrived(int32_t value) {
    m_keeper.AddPoints(value);
    ShowScore();
}

void GameScene::BallsBubbleArrived(int32_t value) {
    m_keeper.AddBalls(value);
    ShowRemaining();
}

// ---------------------------------------------------------------------------------------------
// Levels and bonuses

void GameScene::StartLevel() {
    ShowLevelCreature();
    m_lastBlink = -1;
    m_paused = false;
    m_board.ClearMarks();
    for (int32_t i = 0; i < kColumns; ++i) m_columnX[i] = kColumnX[i];
    m_levelLabel->SetValue(LevelNumber());

    Play(m_levelSound);
    if (m_keeper.FirstLevel()) {
        RemoveBallPictures();
        m_board.ClearCells();
    }
    // A calm moment: the recording grows here, if it must, rather than in a frame.
    if (m_writer) m_writer->ReserveAhead(kReplayReserveBytes / 4);
    FillBalls(m_keeper.BallsForLevel());
    ShowMessage(WString(u"Level ") + WString::FromInt(LevelNumber()), 1000);

    m_levelLabel->SetValue(LevelNumber());
    m_levelOver = false;
    m_currentBall = kNoBall;

    // The effects seed changes only how burst pieces scatter; the balls never depend on it.
    m_effectsSeed = static_cast<uint32_t>(FrameClock::Tick()) % 16000u;
    if (m_recorder.TournamentGame()) m_effectsSeed += m_recorder.TournamentSeed();
    MinStdRandom::SetSeed(m_effectsSeed);

    TowerThrow();
    m_currentBall.colour = m_session.random.Next() % kBallColours;
    m_currentBall.number = m_session.random.Next() % kBallNumbers;
    m_nextBall.colour = m_session.random.Next() % kBallColours;
    m_nextBall.number = m_session.random.Next() % kBallNumbers;
    ShowCurrentAndNextBall();
    if (m_keeper.LevelNumber() % 5 == 1) Blink();
    DropBall(kLaunchColumn, m_board.LandingRow(kLaunchColumn), kFallDuration);

    if (ScoreLog* log = m_recorder.Log()) {
        log->LogLevelStart(FrameClock::LocalSeconds());
        log->LogSeed(static_cast<int32_t>(m_effectsSeed));
    }
}

void GameScene::ShowLevelCreature() {
    RemoveCreature();
    const Creature& creature = kCreatures[m_keeper.LevelNumber() % 5];
    KitSurface* strip = GetPicture(creature.picture, kGif);
    m_creaturePicture.Reset(AddPicture(strip, creature.x, creature.y, kBallLayer, 0, 0, creature.frameWidth,
                                       creature.frameHeight, false));
    SetColorKeyFromPixel(m_creaturePicture.Get(), 0, 0);
    // A strip narrower than one frame (a missing picture) gets no animation.
    if (strip->GetWidth() >= creature.frameWidth) {
        m_creatureAnimator.Reset(new FrameAnimator(m_creaturePicture.Get(), creature.cycle,
                                                   {.loop = true, .axis = kHorizontalStrip}));
        AddAnimator(m_creatureAnimator.Get());
        m_creatureAnimator->StartNow();
    }
}

void GameScene::Blink() {
    m_lids->visible = true;
    Play(m_blinkSound);
    if (Animators().IndexOf(m_lidsTimer.Get()) < 0) AddAnimator(m_lidsTimer.Get());
    m_lidsTimer->StartNow();
    m_lastBlink = FrameClock::Tick();
}

void GameScene::CheckLevelEnd() {
    switch (m_keeper.CheckLevelEnd(m_board)) {
        case LevelOutcome::kGoesOn:
            break;
        case LevelOutcome::kComplete:
            EndLevel(true);
            break;
        case LevelOutcome::kGameOver:
            EndLevel(false);
            break;
    }
}

void GameScene::EndLevel(bool complete) {
    m_levelOver = true;
    if (m_nextBallPicture) RemoveSprite(m_nextBallPicture);
    m_nextBallPicture = nullptr;
    if (ScoreLog* log = m_recorder.Log()) log->LogLevelEnd(FrameClock::LocalSeconds());

    if (complete) {
        FlyLevelBonus(m_keeper.CompleteLevel());
        FlyRemainBonus(ScoreKeeper::kExtraBalls);
        Wait(kBubbleFlight);
        RemoveCreature();
        return;
    }
    Play(m_gameOverSound);
    ShowMessage(u"GAME OVER", 1000);
    // The recording ends where the game's logic does: a replay is played to this point.
    FinishRecording();
    m_gameOver = true;
    if (m_session.playback) {
        if (m_session.watching) EndWatching();
        return;
    }
    bool newHigh = RecordGame();
    SceneStack::SwitchTo(newHigh && Score() > 0 ? SceneIds::kNewRecord : SceneIds::kHallOfFame);
}

void GameScene::FlyLevelBonus(int32_t value) {
    auto* bubble = new ScoreBubble(value, m_bigFont, kBubbleX, kBubbleY, kBubbleLayer, {.visible = true}, 0);
    SetColorKeyFromPixel(bubble, 0, 0);
    m_scoreCollector->Add(bubble, KitPoint{kBubbleX, kBubbleY}, nullptr, kBubbleFlight);
}

void GameScene::FlyRemainBonus(int32_t value) {
    auto* bubble = new ScoreBubble(value, m_remainLabel->GetFont(), kBubbleX, kBubbleY, kBubbleLayer,
                                   {.visible = true}, 0);
    SetColorKeyFromPixel(bubble, 0, 0);
    m_remainCollector->Add(bubble, KitPoint{kBubbleX, kBubbleY}, nullptr, kBubbleFlight);
}

void GameScene::FillBalls(int32_t count) {
    int32_t column = 0, row = 0;
    for (int32_t placed = 0; placed < count && BoardRules::NextFillCell(m_board, &column, &row); ++placed) {
        PlaceRandomBall(column, row);
        Wait(20);
    }
}

void GameScene::PlaceRandomBall(int32_t column, int32_t row) {
    BoardRules::PlaceRandomBall(m_board, column, row, FrameClock::Tick(), m_session.random);
    SetCellPicture(column, row);
}

// ---------------------------------------------------------------------------------------------
// Pause and sound

void GameScene::TogglePause() {
    m_paused = !m_paused;
    if (m_paused) {
        if (ScoreLog* log = m_recorder.Log()) log->LogPause(FrameClock::LocalSeconds());
        SetButtonFrame(m_pauseButton, 1);
        SoundService::StopAll();
        PauseAnimators();
        // The player cannot study the board while the game is paused.
        ShowBoard(false);
        PauseLoop();
    } else {
        if (ScoreLog* log = m_recorder.Log()) log->LogResume(FrameClock::LocalSeconds());
        ResumeGame();
    }
}

void GameScene::ResumeGame() {
    SetButtonFrame(m_pauseButton, 0);
    ResumeAnimators();
    ShowBoard(true);
}

void GameScene::PauseLoop() {
    auto* label = new TextLabel(u"Game is Paused!", 20, 120, kPauseTextLayer, {.visible = true}, 0);
    label->SetFont(m_bigFont);
    AddSprite(label);
    // Taps handled in here come back to SpriteTapped: pause resumes, exit leaves. Closing the
    // window ends the loop as well, or the frame loop could never finish.
    while (m_paused && !IsLeaving() && !AppQuitting()) RunFor(20, {.processInput = true, .animate = true});
    RemoveSprite(label);
}

// The question pauses like the pause button (logged as a pause, so the game's times stay true,
// and the board hidden), but lets a sound that plays end: the question is short. Inside the pause
// loop it leaves the game paused when answered "stay".
void GameScene::AskToLeave() {
    if (m_leaveAnswer != LeaveAnswer::kNone) return;
    const bool wasPaused = m_paused;
    if (!wasPaused) {
        if (ScoreLog* log = m_recorder.Log()) log->LogPause();
        PauseAnimators();
        ShowBoard(false);
    }
    m_leaveAnswer = LeaveAnswer::kWaiting;
    {
        QuestionBox box(*this, m_smallFont, WString(u"Leave this game?\nIt will not be recorded"),
                        kLeaveQuestionY, kQuestionLayer);
        while (m_leaveAnswer == LeaveAnswer::kWaiting && !IsLeaving() && !AppQuitting())
            RunFor(20, {.processInput = true, .animate = true});
    }
    const bool leave = m_leaveAnswer == LeaveAnswer::kLeave;
    m_leaveAnswer = LeaveAnswer::kNone;
    if (leave) {
        LeaveToMenu();
        return;
    }
    if (!wasPaused && !IsLeaving()) {
        if (ScoreLog* log = m_recorder.Log()) log->LogResume();
        ResumeAnimators();
        ShowBoard(true);
    }
}

void GameScene::LeaveToMenu() {
    m_session.Click();
    if (m_session.soundOn) SoundService::StopAll();
    SceneStack::SwitchTo(SceneIds::kMenu);
}

void GameScene::ToggleSound() {
    m_session.soundOn = !m_session.soundOn;
    SetButtonFrame(m_soundButton, m_session.soundOn ? 0 : 1);
}

// ---------------------------------------------------------------------------------------------
// Recording

bool GameScene::RecordGame() {
    return m_recorder.RecordGame(m_keeper.Score(), m_replayBytes);
}

// ---------------------------------------------------------------------------------------------
// Pictures and helpers

void GameScene::Cleanup() {
    RemoveBallPictures();
    m_keeper.ClearScore();
    m_scoreLabel->SetValue(m_keeper.Score());
    m_board.ClearCells();
    m_board.ClearMarks();
    RemoveLids();
    if (m_towerAnimator) RemoveAnimator(m_towerAnimator.Get());
    m_towerAnimator.Reset();
    if (m_towerPicture) RemoveSprite(m_towerPicture.Get());
    m_towerPicture.Reset();
    RemoveCreature();
}

void GameScene::RemoveBallPictures() {
    for (PictureSprite*& picture : m_cellPictures) {
        if (picture) RemoveSprite(picture);
        picture = nullptr;
    }
    if (m_currentBallPicture) RemoveSprite(m_currentBallPicture);
    m_currentBallPicture = nullptr;
    if (m_nextBallPicture) RemoveSprite(m_nextBallPicture);
    m_nextBallPicture = nullptr;
}

// Shows when the tournament starts and goes to the tournament screen, where another can be
// chosen; nothing of a game is started, logged or stored.
void GameScene::RefuseNotStartedTournament() {
    if (IsLeaving()) return;
    ShowMessage(m_recorder.StartsText(), kStartsMessageMs);
    // Taps and keys made while the message showed are not moves of a game.
    DiscardInput();
    SetLeaving(true);
    SceneStack::SwitchTo(SceneIds::kTournaments);
}

void GameScene::ShowMessage(const WString& text, int32_t duration) {
    auto* label = new TextLabel(text, 120, 160, kMessageLayer, {.visible = true}, 0);
    label->SetFont(m_bigFont);
    label->SetAnchor(1, 1);
    AddSprite(label);
    RunFor(duration, {.stopOnTap = true, .animate = true});
    RemoveSprite(label);
}

void GameScene::SetCellPicture(int32_t column, int32_t row) {
    PictureSprite*& picture = m_cellPictures[CellIndex(column, row)];
    if (picture) RemoveSprite(picture);
    picture = AddBallPicture(m_board.Cell(column, row), CellX(column), CellY(row), BallTaps::kIgnored);
}

void GameScene::SyncCellPictures() {
    for (int32_t column = 0; column < kColumns; ++column) {
        for (int32_t row = 0; row < kRows; ++row) {
            PictureSprite*& picture = m_cellPictures[CellIndex(column, row)];
            if (m_board.Cell(column, row).IsEmpty()) {
                if (picture) RemoveSprite(picture);
                picture = nullptr;
            } else if (!picture) {
                SetCellPicture(column, row);
            } else {
                const Ball& ball = m_board.Cell(column, row);
                picture->SetSourceRect(BallFaceX(ball), 0, kCellSize, kCellSize);
            }
        }
    }
}

void GameScene::SetCurrentBall(const Ball& ball) {
    m_currentBall = ball;
    if (m_currentBallPicture) m_currentBallPicture->SetSourceRect(BallFaceX(ball), 0, kCellSize, kCellSize);
}

void GameScene::SetNextBall(const Ball& ball) {
    m_nextBall = ball;
    if (m_nextBallPicture) m_nextBallPicture->SetSourceRect(BallFaceX(ball), 0, kCellSize, kCellSize);
}

PictureSprite* GameScene::AddBallPicture(const Ball& ball, int32_t x, int32_t y, BallTaps taps) {
    PictureSprite* picture =
        AddPicture(m_ballsPicture, x, y, kBallLayer, BallFaceX(ball), 0, kCellSize, kCellSize, false);
    picture->bltFlags |= kKitBltColorKey;
    picture->enabled = taps == BallTaps::kAnswered;
    return picture;
}

// A replay that has run out ends the game's loops as a quit does (HostQuitting).
bool GameScene::AppQuitting() const {
    return HostQuitting();
}

void GameScene::Wait(int32_t ms) {
    RunFor(ms, {.animate = true});
}

void GameScene::Play(Sound* sound) {
    if (m_session.soundOn && sound) sound->Play(false);
}

void GameScene::RemoveCreature() {
    if (m_creatureAnimator) RemoveAnimator(m_creatureAnimator.Get());
    m_creatureAnimator.Reset();
    if (m_creaturePicture) RemoveSprite(m_creaturePicture.Get());
    m_creaturePicture.Reset();
}

void GameScene::RemoveLids() {
    if (m_lidsTimer) RemoveAnimator(m_lidsTimer.Get());
    if (m_lids) m_lids->visible = false;
}

void GameScene::SetButtonFrame(PictureSprite* button, int32_t frame) {
    if (button) button->SetFrame(frame, 0);
}

void GameScene::ShowBoard(bool visible) {
    for (int32_t index = 0; index < kCells; ++index)
        if (m_cellPictures[index] && !m_board.cells[index].IsEmpty())
            m_cellPictures[index]->visible = visible;
}

int32_t GameScene::Score() const {
    return m_scoreLabel ? m_scoreLabel->GetValue() : 0;
}
int32_t GameScene::BestScore() const {
    return m_bestLabel ? m_bestLabel->GetValue() : 0;
}
int32_t GameScene::Remaining() const {
    return m_remainLabel ? m_remainLabel->GetValue() : 0;
}
void GameScene::SetScore(int32_t score) {
    m_keeper.SetScore(score);
    ShowScore();
}
void GameScene::SetRemaining(int32_t remaining) {
    m_keeper.SetRemaining(remaining);
    ShowRemaining();
}
