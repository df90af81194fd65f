// Tests of GameApp: the first frame without a start scene, a scene's life from the first frame to
// the last scene closing, how keys, stylus events, typed characters and the wheel reach the
// scene, and the idle loop that draws nothing until input comes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/animators/Animator.h"
#include "engine/scenes/Scene.h"
#include "engine/scenes/SceneStack.h"
#include "platform/KitSurface.h"
#include "platform/Window.h"
#include "platform/WindowMessages.h"
#include "platform/WindowPresenter.h"
#include "settings/JoinLink.h"
#include "shell/GameApp.h"

namespace {

AppConfig TestConfig() {
    AppConfig config;
    config.title = u"Quellorbit";
    config.frameRate = 30;
    config.displayFlags = kKitDisplayFullScreen;
    config.displayMode = kKitDisplayModePortrait;
    return config;
}

RunOptions Headless() {
    RunOptions options;
    options.headless = true;
    return options;
}

// What a scene saw; outlives the scene, which the scene stack deletes.
struct Journal {
    std::mutex mutex;
    std::vector<std::string> entries;
    std::thread::id keyThread, stylusThread;
    bool destroyed = false;

    void Add(const std::string& entry) {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back(entry);
    }
    bool Has(const std::string& entry) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::string& e : entries)
            if (e == entry) return true;
        return false;
    }
};

class JournalScene : public Scene {
public:
    JournalScene(int32_t id, Journal* journal) : Scene(id), m_journal(journal) {}
    ~JournalScene() override { m_journal->destroyed = true; }

    void Load() override { m_journal->Add("load"); }
    void Unload() override { m_journal->Add("unload"); }
    void Activate() override { m_journal->Add("activate"); }
    void Deactivate() override { m_journal->Add("deactivate"); }
    void Update() override {
        if (++m_frames == 1) {
            AppWindow* w = CurrentAppWindow();
            PostWindowMessage(w, WM_KEYDOWN, VK_RETURN, 1);
            PostWindowMessage(w, WM_CHAR, 'x', 1);
            PostWindowMessage(w, WM_CHAR, 7, 1);  // a control character: not for the scene
            PostWindowMessage(w, WM_CHAR, 8, 1);
            // Two notches towards the user.
            PostWindowMessage(w, WM_MOUSEWHEEL, static_cast<uint16_t>(-2 * kWheelDelta) << 16, 0);
            PostWindowMessage(w, WM_LBUTTONDBLCLK, MK_LBUTTON, MakeCoordinateWord(30, 40));
        }
        // Once everything has arrived, close: with nothing below, the program ends.
        if (m_journal->Has("char 8") && m_journal->Has("down 30,40")) SceneStack::SwitchTo(77);
    }
    void KeyDown(int32_t key, const KitKeyList*) override {
        m_journal->keyThread = std::this_thread::get_id();
        m_journal->Add("key " + std::to_string(key));
    }
    void CharTyped(int32_t character) override { m_journal->Add("char " + std::to_string(character)); }
    void Wheel(int32_t steps) override { m_journal->Add("wheel " + std::to_string(steps)); }
    void StylusDown(int32_t x, int32_t y) override {
        m_journal->stylusThread = std::this_thread::get_id();
        m_journal->Add("down " + std::to_string(x) + "," + std::to_string(y));
    }

private:
    Journal* m_journal;
    int m_frames = 0;
};

TEST(GameAppTest, WithoutAStartSceneTheFirstFrameDestroysAllScenesAndQuitsWithoutDrawing) {
    Journal journal;
    SceneStack::RegisterScene(std::make_unique<JournalScene>(SceneIds::kMenu, &journal));
    GameApp app(TestConfig(), Headless());
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(WindowPresenter::SubmittedCount(), 0u);
    EXPECT_EQ(SceneStack::RegisteredCount(), 0);
    EXPECT_TRUE(journal.destroyed);
    EXPECT_TRUE(journal.entries.empty());
}

TEST(GameAppTest, StartSceneRunsGetsItsInputAndClosingTheLastSceneEndsTheProgram) {
    Journal journal;
    SceneStack::RegisterScene(std::make_unique<JournalScene>(SceneIds::kStart, &journal));
    GameApp app(TestConfig(), Headless());
    const std::thread::id windowThread = std::this_thread::get_id();
    EXPECT_EQ(app.Run(), 0);

    EXPECT_TRUE(journal.destroyed);
    EXPECT_EQ(SceneStack::RegisteredCount(), 0);
    // Every kind of input takes the same road: queued by the window thread, handled on the
    // frame loop.
    EXPECT_NE(journal.keyThread, windowThread);
    EXPECT_EQ(journal.keyThread, journal.stylusThread);
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"load", "activate", "key 13", "char 120", "char 8",
                                                         "wheel -2", "down 30,40", "deactivate", "unload"}));
    EXPECT_GT(WindowPresenter::SubmittedCount(), 0u);
}

// The idle decision (the loop sleeps only on the real clock, and this executable runs on the
// virtual one, so the decision is asked directly): a quiet scene is idle once a frame has drawn
// it, queued input makes it busy until a frame has handled it, and so does an animator.
class QuietScene : public Scene {
public:
    QuietScene() : Scene(SceneIds::kStart) {}
    void Load() override {}
    void Unload() override {}
    void Activate() override {}
    void Deactivate() override {}
    void Update() override {}
    bool UpdateIsIdle() const override { return true; }
};

class Spinner : public Animator {
public:
    void Finish() override {}
    void Step(int32_t) override {}
};

TEST(GameAppTest, AQuietSceneIsIdleOnceDrawnUntilInputOrAnAnimatorComes) {
    SceneStack::RegisterScene(std::make_unique<QuietScene>());
    GameApp app(TestConfig(), Headless());
    KitSurface surface;
    EXPECT_FALSE(app.FrameIsIdle());  // nothing drawn yet
    app.OnFrame(&surface, 0);         // pushes, loads, activates and draws the start scene
    EXPECT_TRUE(app.FrameIsIdle());
    app.OnStylusDown(5, 5);
    EXPECT_FALSE(app.FrameIsIdle());
    app.OnFrame(&surface, 0);
    EXPECT_TRUE(app.FrameIsIdle());
    Scene* scene = SceneStack::CurrentScene();
    scene->AddAnimator(new Spinner);
    EXPECT_FALSE(app.FrameIsIdle());
    scene->SetLeaving(true);
    app.OnFrame(&surface, 0);  // closes it: nothing is left
    EXPECT_FALSE(app.FrameIsIdle());
    SceneStack::DestroyAllScenes();
}

// A scene that runs `step` on every frame (with its frame count).
class StepScene : public Scene {
public:
    StepScene(int32_t id, std::function<void(int32_t)> step) : Scene(id), m_step(std::move(step)) {}
    void Load() override {}
    void Unload() override {}
    void Activate() override {}
    void Deactivate() override {}
    void Update() override { m_step(++m_frames); }

private:
    std::function<void(int32_t)> m_step;
    int32_t m_frames = 0;
};

// A join passed on while the menu shows takes the player to the tournament screen, which takes
// it; during a game it waits for the game's end.
TEST(GameAppTest, AJoinFromALaterStartOpensTheTournamentScreenButNotDuringAGame) {
    std::vector<int32_t> seen;
    WString joined;
    SceneStack::RegisterScene(std::make_unique<StepScene>(SceneIds::kStart, [&](int32_t) {
        JoinLink::Post(u"club.example:8080");
        SceneStack::SwitchTo(SceneIds::kGame);
    }));
    SceneStack::RegisterScene(std::make_unique<StepScene>(SceneIds::kGame, [&](int32_t frame) {
        seen.push_back(SceneIds::kGame);
        if (frame == 5) SceneStack::SwitchTo(SceneIds::kMenu);
    }));
    SceneStack::RegisterScene(
        std::make_unique<StepScene>(SceneIds::kMenu, [&](int32_t) { seen.push_back(SceneIds::kMenu); }));
    SceneStack::RegisterScene(std::make_unique<StepScene>(SceneIds::kTournaments, [&](int32_t) {
        seen.push_back(SceneIds::kTournaments);
        JoinLink::Take(&joined);
        SceneStack::SwitchTo(77);
    }));
    GameApp app(TestConfig(), Headless());
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(seen, (std::vector<int32_t>{SceneIds::kGame, SceneIds::kGame, SceneIds::kGame, SceneIds::kGame,
                                          SceneIds::kGame, SceneIds::kTournaments}));
    EXPECT_EQ(joined, WString(u"club.example:8080"));
    EXPECT_FALSE(JoinLink::Pending());
}

}  // namespace
