// ReplayPlayback: the game scene alone, fed by the frame clock, on a host that neither draws nor
// waits.
#include "game/ReplayPlayback.h"

#include <memory>

#include "engine/scenes/FrameClock.h"
#include "engine/scenes/FrameHost.h"
#include "engine/scenes/SceneStack.h"
#include "game/GameScene.h"
#include "game/Session.h"
#include "replay/Replay.h"
#include "tournament/ScoreLog.h"

namespace {

// Nothing is drawn or shown, and frames do not wait: the replay's ticks are the time.
class PlaybackHost : public FrameHost {
public:
    KitSurface* BackBuffer() override { return nullptr; }
    void PresentFrame() override {}
};

}  // namespace

bool ReplayPlayback::Play(const Replay& replay, ReplayOutcome* outcome, std::string* error) {
    FrameHost* previousHost = GetFrameHost();
    PlaybackHost host;
    // The host lives on this stack frame, so the previous one must be put back before Play
    // returns.
    SetFrameHost(&host);
    Session session;
    session.playback = &replay;
    auto owned = std::make_unique<GameScene>(session);
    // The scene stack takes ownership below; the raw pointer is kept to recognise the scene and
    // read its results.
    GameScene* game = owned.get();
    SceneStack::RegisterScene(std::move(owned));
    SceneStack::PushScene(SceneIds::kGame);
    for (;;) {
        Scene* scene = SceneStack::CurrentScene();
        // Another scene on top, or none, ends the playback; the checks after the loop decide
        // whether it counts.
        if (scene != game) break;
        if (!scene->IsLoaded()) scene->DoLoad();
        if (!scene->IsActive()) scene->DoActivate();
        // Leaving is caught only here, on the pass after the frame that caused it, before another
        // frame runs.
        if (scene->IsLeaving() || game->GameOver() || FrameClock::ReplayEnded()) break;
        scene->RunFrame(nullptr);
        if (game->GameOver() || FrameClock::ReplayEnded()) break;
    }

    // The frame index counts from 0, so one is added to compare it with the count: stopping at
    // index 499 of a 500-frame replay gives 500 and passes.
    const size_t frame = FrameClock::ReplayFrame() + 1, frames = replay.FrameCount();
    bool played = false;
    if (!game->GameOver()) {
        *error = "replay: it ends at frame " + std::to_string(frame) + " of " + std::to_string(frames) +
                 " before the game does (a game left before its end, or a damaged replay)";
    } else if (frame != frames) {
        *error = "replay: the game ended at frame " + std::to_string(frame) + " of " +
                 std::to_string(frames) + ": it does not play as it was recorded";
    } else {
        outcome->score = game->Score();
        outcome->levels = game->LevelNumber();
        outcome->balls = game->BallsThrown();
        outcome->log = game->GetScoreLog() ? game->GetScoreLog()->Render().ToUtf8() : std::string();
        outcome->board = game->GetBoard();
        outcome->frames = frame;
        played = true;
    }
    // Reached on success and failure alike, after the results are copied out and while the session
    // and host still exist.
    SceneStack::DestroyAllScenes();
    SetFrameHost(previousHost);
    return played;
}
