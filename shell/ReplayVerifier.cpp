// ReplayVerifier: the headless run of a replay and its one line of JSON.
#include "shell/ReplayVerifier.h"

#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include "base/Log.h"
#include "base/Sha256.h"
#include "engine/scenes/FrameClock.h"
#include "engine/scenes/FrameHost.h"
#include "engine/scenes/SceneStack.h"
#include "game/GameScene.h"
#include "game/Session.h"
#include "platform/Clock.h"
#include "platform/SoundKit.h"
#include "replay/Replay.h"
#include "replay/ReplayCodec.h"
#include "shell/ReplayFile.h"
#include "tournament/ScoreLog.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUELLORBIT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUELLORBIT_SANITIZED 1
#endif
#endif

namespace {

// Nothing is drawn or shown, and the frames do not wait: the replay's ticks are the time.
class VerifyHost : public FrameHost {
public:
    KitSurface* BackBuffer() override { return nullptr; }
    void PresentFrame() override {}
};

void BoundTheProcess() {
    const rlimit cpu{kVerifyCpuSeconds, kVerifyCpuSeconds + 1};
    if (setrlimit(RLIMIT_CPU, &cpu) != 0) LogMessage(LogLevel::kWarning, "REPLAY: cannot bound the CPU time");
#ifndef QUELLORBIT_SANITIZED
    const rlimit memory{kVerifyMemoryBytes, kVerifyMemoryBytes};
    if (setrlimit(RLIMIT_AS, &memory) != 0) LogMessage(LogLevel::kWarning, "REPLAY: cannot bound the memory");
#endif
}

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

int32_t Refuse(const std::string& message) {
    LogMessage(LogLevel::kError, "%s", message.c_str());
    return 1;
}

}  // namespace

int32_t VerifyReplayFile(const std::string& path) {
    BoundTheProcess();
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadReplayFile(path, &bytes, &error)) return Refuse(error);
    Replay replay;
    if (!ReplayCodec::Decode(bytes, {.programVersion = ReplayCodec::ProgramVersion()}, &replay, nullptr,
                             &error))
        return Refuse(path + ": " + error);

    EnableVirtualClock();
    SoundKit::SetHeadless(true);
    VerifyHost host;
    SetFrameHost(&host);
    Session session;
    session.playback = &replay;
    auto owned = std::make_unique<GameScene>(session);
    GameScene* game = owned.get();
    SceneStack::RegisterScene(std::move(owned));
    SceneStack::PushScene(SceneIds::kGame);
    for (;;) {
        Scene* scene = SceneStack::CurrentScene();
        if (scene != game) break;
        if (!scene->IsLoaded()) scene->DoLoad();
        if (!scene->IsActive()) scene->DoActivate();
        if (scene->IsLeaving() || game->GameOver() || FrameClock::ReplayEnded()) break;
        scene->RunFrame(nullptr);
        if (game->GameOver() || FrameClock::ReplayEnded()) break;
    }

    const size_t frame = FrameClock::ReplayFrame() + 1, frames = replay.FrameCount();
    std::string result;
    if (!game->GameOver()) {
        error = path + ": replay: it ends at frame " + std::to_string(frame) + " of " +
                std::to_string(frames) +
                " before the game does (a game left before its end, or a damaged replay)";
    } else if (frame != frames) {
        error = path + ": replay: the game ended at frame " + std::to_string(frame) + " of " +
                std::to_string(frames) + ": it does not play as it was recorded";
    } else {
        const ReplayHeader& header = replay.Header();
        const std::string log = game->GetScoreLog() ? game->GetScoreLog()->Render().ToUtf8() : std::string();
        result = "{\"score\":" + std::to_string(game->Score()) +
                 ",\"levels\":" + std::to_string(game->LevelNumber()) + ",\"log\":" + JsonText(log) +
                 ",\"balls\":" + std::to_string(game->BallsThrown()) +
                 ",\"tournament\":" + std::to_string(header.tournamentId) +
                 ",\"seed\":" + std::to_string(header.tournamentSeed) +
                 ",\"version\":" + JsonText(header.programVersion) +
                 ",\"digest\":" + JsonText(Sha256::Hex(Sha256::Of(bytes))) + "}";
    }
    SceneStack::DestroyAllScenes();
    SetFrameHost(nullptr);
    if (result.empty()) return Refuse(error);
    std::printf("%s\n", result.c_str());
    std::fflush(stdout);
    return 0;
}
