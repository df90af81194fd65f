// Program: the whole desktop program, from the command line to the exit status.
//
// Order: options; the server override and the virtual clock (before any thread runs); the
// registry file; the script (read before the window opens, so that a bad one stops the program
// at once); the scenes; the configuration; the sound device; GameApp's Run; then everything is
// closed and freed in reverse.
#include "shell/Program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/Log.h"
#include "base/WString.h"
#include "engine/scenes/SceneStack.h"
#include "game/Session.h"
#include "platform/Clock.h"
#include "platform/KitTypes.h"
#include "platform/Registry.h"
#include "platform/SoundKit.h"
#include "platform/Window.h"
#include "replay/Replay.h"
#include "replay/ReplayCodec.h"
#include "settings/JoinLink.h"
#include "settings/ServerAddress.h"
#include "shell/AppConfig.h"
#include "shell/CommandLine.h"
#include "shell/GameApp.h"
#include "shell/ReplayExport.h"
#include "shell/ReplayFile.h"
#include "shell/ReplayVerifier.h"
#include "shell/ScriptPlayer.h"
#include "sound/SoundService.h"

#ifndef QUELLORBIT_VERSION
#define QUELLORBIT_VERSION "unknown"
#endif

namespace {

constexpr int32_t kUsageError = 2;
constexpr int32_t kUnavailable = 1;  // the settings and scores file cannot be used or read

// A start that ends on an error before the game's window could say it. Started from the desktop
// (the menu entry: standard error reaches no terminal, so nobody reads the line), a message box
// says it as well. Headless runs never show one; without a display the box fails at once.
void TellTheDesktop(const CommandLine& options, const std::string& message) {
    if (options.headless || isatty(STDERR_FILENO)) return;
    ShowStandaloneMessageBox(message.c_str(), "Quellorbit");
}

int32_t Fail(const std::string& message) {
    LogMessage(LogLevel::kError, "%s", message.c_str());
    return kUsageError;
}

// A command line that cannot be used: the message, then where to look.
int32_t FailUsage(const std::string& message) {
    return Fail(message + "\nTry 'quellorbit --help'.");
}

}  // namespace

int32_t RunProgram(int argc, char** argv, SceneRegistration registerScenes) {
    CommandLine options;
    std::string error;
    if (!ParseCommandLine(argc, argv, &options, &error)) return FailUsage(error);
    if (options.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("quellorbit %s\n", QUELLORBIT_VERSION);
        return 0;
    }
    // Before the hive, the sound and the window: a verification uses none of them.
    if (!options.verifyReplayPath.empty()) return VerifyReplayFile(options.verifyReplayPath);
    if (!options.server.empty()) {
        const WString server = WString::FromUtf8(options.server);
        WString host;
        int32_t port = 0;
        if (!ServerAddress::Parse(server, &host, &port))
            return FailUsage("option '--server' wants [https://]HOST[:PORT], not '" +
                             QuoteForLog(options.server) + "'");
        ServerAddress::SetOverride(server);
    }
    // The environment's server is read now, so that a bad value is said at the start and not
    // when a tournament first asks for it (the option, when given, wins without a word).
    if (options.server.empty()) ServerAddress::Current();
    // A join link comes from a web page through the browser: outside input, taken only when it
    // is exactly a join link, and then it can do nothing but name a server.
    WString joinServer;
    if (!options.joinLink.empty() && !JoinLink::Parse(options.joinLink, &joinServer)) {
        // Built in steps: GCC 12 at -O3 takes `"'" + std::string` for an overlapping copy
        // (-Wrestrict, a false alarm that -Werror makes fatal in the packaging build).
        std::string message = "'";
        message += QuoteForLog(options.joinLink);
        message += "' is not a join link (quellorbit://join?server=[https://]HOST[:PORT])";
        TellTheDesktop(options, "Quellorbit cannot use the link: " + message);
        return FailUsage(message);
    }
    if (options.virtualClock) EnableVirtualClock();
    if (!options.registryPath.empty()) Registry::SetHivePath(options.registryPath);
    if (options.dumpRegistry) {
        std::string dumpError;
        if (Registry::DumpHive(stdout, &dumpError)) return 0;
        LogMessage(LogLevel::kError, "%s", dumpError.c_str());
        return kUnavailable;
    }
    // A hive that is there but cannot be used is left as it is, and the game does not start:
    // a run whose scores and settings silently vanish would be worse (the reason is on stderr).
    if (std::string why; !Registry::OpenHive(&why)) {
        TellTheDesktop(options, "Quellorbit cannot start: the settings and scores file " +
                                    Registry::HivePath() + " cannot be used (" + why +
                                    "). It was left as it is.");
        return kUnavailable;
    }

    if (options.exportReplay.table >= 0) {
        const int32_t exported = ExportReplay(options.exportReplay);
        Registry::CloseHive();
        return exported;
    }
    ServerAddress::LoadStored();
    if (!joinServer.IsEmpty()) JoinLink::Post(joinServer);

    ScriptPlayer script;
    const bool scripted = !options.scriptPath.empty();
    if (scripted && !script.Load(options.scriptPath, &error)) return Fail(error);

    SoundKit::SetHeadless(options.headless);
    if (!options.soundLogPath.empty() && !SoundKit::SetLogFile(options.soundLogPath.c_str())) {
        const int reason = errno;
        return FailUsage("option '--sound-log': cannot write '" + QuoteForLog(options.soundLogPath) + "' (" +
                         std::strerror(reason) + ")");
    }

    // A replay to watch is read before the window opens, so that a bad one ends the run at once.
    Replay watched;
    if (!options.watchReplayPath.empty()) {
        std::vector<uint8_t> bytes;
        if (!ReadReplayFile(options.watchReplayPath, &bytes, &error)) return Fail(error);
        if (!ReplayCodec::Decode(bytes, {.programVersion = ReplayCodec::ProgramVersion()}, &watched, nullptr,
                                 &error))
            return Fail(options.watchReplayPath + ": " + error);
    }

    // The scenes hand each other data through the session; it outlives them (see the end).
    Session session;
    session.recordGames = true;
    GameApp::SetFirstScene(SceneIds::kStart);
    if (!options.watchReplayPath.empty()) {
        session.playback = &watched;
        session.watching = true;
        session.playbackReturnScene = -1;
        GameApp::SetFirstScene(SceneIds::kGame);
    }
    if (registerScenes) registerScenes(session);

    AppConfig config;
    config.title = u"Quellorbit";
    config.frameRate = 30;
    config.displayFlags = kKitDisplayFullScreen;
    config.displayMode = kKitDisplayModePortrait;
    config.doubleClick = 0;
    config.iconNumber = 104;
    RunOptions run;
    run.headless = options.headless;
    run.scale = options.scale;
    run.fullscreen = options.fullscreen;
    run.joinLink = options.joinLink;

    // Without a display the run ends as it starts (see AppFrame): the sound device is not tried,
    // so that the one line saying why is all the user reads.
    if (options.headless || DisplayAvailable()) SoundService::OpenDevice();
    int32_t result = 0;
    {
        GameApp app(config, run);
        if (scripted) script.Start();
        result = app.Run();
        script.Stop();
        // Errors before the window existed are not shown by Run; say them here.
        if (result < 0 && !app.ErrorShown() && !app.ErrorText().IsEmpty()) {
            LogMessage(LogLevel::kError, "%s", app.ErrorText().ToUtf8().c_str());
            TellTheDesktop(options, "Quellorbit cannot start: " + app.ErrorText().ToUtf8());
        }
        SoundService::CloseDevice();
    }

    // Scenes still registered (the window was closed mid-game) are unloaded and freed here.
    SceneStack::DestroyAllScenes();
    SoundKit::SetLogFile(nullptr);
    Registry::CloseHive();
    return result;
}

int ExitStatusFor(int32_t result) {
    if (result == 0) return 0;
    const int low = static_cast<int>(static_cast<uint32_t>(result) & 0xFF);
    return low != 0 ? low : 1;
}
