// Tests of AppFrame: start-up errors, the LoopThread's frames, pacing and skipping, the ways it
// ends, input messages through the window procedure, and the suspend and resume sequence.
//
// Every run here is headless and on the virtual clock (switched on for this whole executable),
// so frames come as fast as the loop can make them and the pacing is never late unless a test
// says so.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "platform/Clock.h"
#include "platform/KitDisplay.h"
#include "platform/KitTimer.h"
#include "platform/Window.h"
#include "platform/WindowMessages.h"
#include "platform/WindowPresenter.h"
#include "shell/AppFrame.h"

namespace {

class VirtualClockEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!IsVirtualClock()) EnableVirtualClock();
    }
};
const ::testing::Environment* const kVirtualClockEnvironment =
    ::testing::AddGlobalTestEnvironment(new VirtualClockEnvironment);

AppConfig TestConfig() {
    AppConfig config;
    config.title = u"Quellorbit";
    config.frameRate = 30;
    config.displayFlags = kKitDisplayFullScreen;
    config.displayMode = kKitDisplayModePortrait;
    config.iconNumber = 0;
    return config;
}

RunOptions Headless(int32_t scale = 1) {
    RunOptions options;
    options.headless = true;
    options.scale = scale;
    return options;
}

// An application whose frames run a step of the test and whose hooks record what reaches them.
class TestApp : public AppFrame {
public:
    using Step = std::function<void(TestApp& app, int frame, uint32_t flags)>;
    // A test that forgets to end its run still ends.
    static constexpr int kFrameLimit = 5000;

    explicit TestApp(Step step, const AppConfig& config = TestConfig(),
                     const RunOptions& options = Headless())
        : AppFrame(config, options), m_step(std::move(step)) {}

    int32_t OnInitialize() override {
        ++initialized;
        return initializeResult;
    }
    int32_t OnDisplayReady(KitDisplay*) override {
        ++displayReady;
        return 0;
    }
    int32_t OnShutdown() override {
        ++shutdowns;
        framesAtShutdown = frames.load();
        return 0;
    }
    int32_t OnFrame(KitSurface*, uint32_t flags) override {
        const int frame = ++frames;
        rates.push_back(TimerRate());
        frameFlags.push_back(flags);
        flipsBefore.push_back(WindowPresenter::SubmittedCount());
        if (m_step) m_step(*this, frame, flags);
        if (frame >= kFrameLimit) Quit();
        return 0;
    }
    int32_t OnKeyDown(int32_t key, const KitKeyList* keys) override {
        keyDowns.push_back(key);
        keyListShowedDown.push_back(keys->down[key] != 0);
        return 0;
    }
    int32_t OnKeyUp(int32_t key, const KitKeyList*) override {
        keyUps.push_back(key);
        if (quitOnKeyUp) Quit();
        return 0;
    }
    int32_t OnStylusDown(int32_t x, int32_t y) override { return Record("down", x, y); }
    int32_t OnStylusUp(int32_t x, int32_t y) override { return Record("up", x, y); }
    int32_t OnStylusDoubleClick(int32_t x, int32_t y) override { return Record("double", x, y); }
    int32_t OnStylusMove(int32_t x, int32_t y) override { return Record("move", x, y); }

    int32_t Record(const char* what, int32_t x, int32_t y) {
        stylus.push_back(std::string(what) + " " + std::to_string(x) + "," + std::to_string(y));
        return 0;
    }

    int32_t initializeResult = 0;
    std::atomic<bool> quitOnKeyUp{false};
    int initialized = 0;
    int displayReady = 0;
    int shutdowns = 0;
    int framesAtShutdown = -1;
    std::atomic<int> frames{0};
    std::vector<int32_t> rates;
    std::vector<uint32_t> frameFlags;
    std::vector<uint32_t> flipsBefore;
    std::vector<int32_t> keyDowns, keyUps;
    std::vector<bool> keyListShowedDown;
    std::vector<std::string> stylus;

private:
    Step m_step;
};

void Post(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    PostWindowMessage(CurrentAppWindow(), message, wparam, lparam);
}

TEST(AppFrameStartTest, InvalidConfigurationFailsBeforeAnyWindow) {
    struct Case {
        const char* name;
        const char16_t* title;
        int32_t frameRate;
    };
    const Case cases[] = {
        {"no title", nullptr, 30}, {"empty title", u"", 30}, {"no frame rate", u"Quellorbit", 0}};
    for (const Case& c : cases) {
        AppConfig config = TestConfig();
        config.title = c.title;
        config.frameRate = c.frameRate;
        TestApp app(nullptr, config);
        EXPECT_EQ(app.Run(), E_FAIL) << c.name;
        EXPECT_EQ(app.ErrorText(), WString(u"Invalid configuration.")) << c.name;
        EXPECT_FALSE(app.ErrorShown()) << c.name;
        EXPECT_EQ(app.initialized, 0) << c.name;
        EXPECT_EQ(app.WindowClassName().IsEmpty(), c.title == nullptr || !c.title[0]) << c.name;
    }
    EXPECT_EQ(TestApp(nullptr).WindowClassName(), WString(u"Quellorbit WndCls"));
}

TEST(AppFrameStartTest, SetErrorTexts) {
    struct Case {
        const char16_t* text;
        int32_t code;
        const char16_t* expected;
        int32_t result;
    };
    const Case cases[] = {
        {nullptr, 5, u"Invalid error code description.", E_FAIL},
        {u"Could not open display.", 0, u"Could not open display.", 0},
        {u"Could not open display.", static_cast<int32_t>(0x8000FFFFu),
         u"Could not open display.\nError code=0x8000ffff.", 0},
        {u"ignored", kKitNot16Bit, u"This application requires a 16-bit Pocket PC or Smartphone.", 0},
        {u"ignored", kKitMissingLibrary,
         u"Missing or incorrect file: \"gx.dll\". Please copy this file to the \\windows folder on this "
         u"device.",
         0},
    };
    TestApp app(nullptr);
    for (const Case& c : cases) {
        EXPECT_EQ(app.SetError(c.text, c.code), c.result);
        EXPECT_EQ(app.ErrorText(), WString(c.expected));
    }
    // The text holds at most 259 characters.
    const std::u16string longText(400, u'x');
    app.SetError(longText.c_str(), 0x1234);
    EXPECT_EQ(app.ErrorText().Length(), 259u);
}

TEST(AppFrameStartTest, DisplayFailuresAreShownWithTheirCodeAndEndTheRun) {
    constexpr KitResult kCode = static_cast<KitResult>(0xC8660042u);
    struct Case {
        KitDisplay::Operation operation;
        const char16_t* expected;
    };
    const Case cases[] = {
        {KitDisplay::Operation::kSetMode, u"Could not change display mode.\nError code=0xc8660042."},
        {KitDisplay::Operation::kOpen, u"Could not open display.\nError code=0xc8660042."},
        {KitDisplay::Operation::kGetBackBuffer, u"Could not retrieve backbuffer.\nError code=0xc8660042."},
    };
    for (const Case& c : cases) {
        KitDisplay::InjectFailure(c.operation, kCode);
        TestApp app(nullptr);
        EXPECT_EQ(app.Run(), kCode);
        EXPECT_EQ(app.ErrorText(), WString(c.expected));
        EXPECT_TRUE(app.ErrorShown());
        EXPECT_EQ(app.initialized, 0);
        EXPECT_EQ(app.shutdowns, 0);
        EXPECT_EQ(app.frames, 0);
        EXPECT_EQ(CurrentAppWindow(), nullptr);
    }
}

TEST(AppFrameStartTest, FailingInitializeShutsDownWithoutFrames) {
    TestApp app(nullptr);
    app.initializeResult = -7;
    EXPECT_EQ(app.Run(), -7);
    EXPECT_EQ(app.shutdowns, 1);
    EXPECT_EQ(app.frames, 0);
    EXPECT_EQ(CurrentAppWindow(), nullptr);
}

TEST(AppFrameLoopTest, TimerRateStartsAtTheConfiguredRateThenStepsByFiveWithinBounds) {
    struct Case {
        bool late;
        std::vector<int32_t> rates;
    };
    const Case cases[] = {
        {false, {30, 55, 60, 65, 70, 75, 80, 85, 90, 90, 90}},
        {true, {30, 45, 40, 35, 30, 25, 20, 15, 10, 10, 10}},
    };
    for (const Case& c : cases) {
        const int frameCount = static_cast<int>(c.rates.size());
        KitTimer::InjectLateFrames(c.late ? 1000 : 0);
        TestApp app([&](TestApp& a, int frame, uint32_t) {
            if (frame == frameCount) a.Quit();
        });
        EXPECT_EQ(app.Run(), 0);
        KitTimer::InjectLateFrames(0);
        EXPECT_EQ(app.rates, c.rates) << (c.late ? "late" : "on time");
        // After the first frame, every frame knows whether the one before it was late.
        ASSERT_EQ(app.frameFlags.size(), c.rates.size());
        EXPECT_EQ(app.frameFlags[0], 0u);
        EXPECT_EQ(app.frameFlags.back() & kFrameLate, c.late ? kFrameLate : 0u);
    }
}

TEST(AppFrameLoopTest, SkippedFramesStillFlip) {
    TestApp app([](TestApp& a, int frame, uint32_t) {
        if (frame == 1) {
            EXPECT_EQ(a.SetSkipFrames(3), 0);
        }
        if (frame == 2) a.Quit();
    });
    for (const int32_t refused : {0, -1, -3}) EXPECT_EQ(app.SetSkipFrames(refused), E_FAIL) << refused;
    EXPECT_EQ(app.Run(), 0);
    // Frame 1 was flipped, then three skipped frames were flipped without OnFrame.
    EXPECT_EQ(app.flipsBefore, (std::vector<uint32_t>{0, 4}));
}

TEST(AppFrameLoopTest, QuitMessagesEndTheRunThroughTheLoopThread) {
    struct Case {
        const char* name;
        uint32_t message;
        uintptr_t wparam;
    };
    const Case cases[] = {{"WM_QUIT", WM_QUIT, 0}, {"close command", WM_SYSCOMMAND, SC_CLOSE | 0x2}};
    for (const Case& c : cases) {
        TestApp app([&](TestApp& a, int frame, uint32_t) {
            if (frame == 2) Post(c.message, c.wparam, 0);
            (void)a;
        });
        EXPECT_EQ(app.Run(), 0) << c.name;
        EXPECT_TRUE(app.IsQuitting()) << c.name;
        EXPECT_LT(app.frames, TestApp::kFrameLimit) << c.name;
        // The window thread shut down only once the LoopThread had made its last frame.
        EXPECT_EQ(app.shutdowns, 1) << c.name;
        EXPECT_EQ(app.framesAtShutdown, app.frames.load()) << c.name;
        EXPECT_EQ(CurrentAppWindow(), nullptr) << c.name;
    }
}

TEST(AppFrameLoopTest, ADisplayModeChangeRebuildsTheDisplayOrEndsTheLoopWithItsError) {
    constexpr KitResult kCode = static_cast<KitResult>(0xC8660077u);
    for (const bool fail : {false, true}) {
        // The change comes once the pacing has reached its upper bound, where it no longer
        // restarts the timer by itself.
        constexpr int kChangeFrame = 10;
        TestApp app([&](TestApp& a, int frame, uint32_t) {
            if (frame == kChangeFrame) {
                if (fail) KitDisplay::InjectFailure(KitDisplay::Operation::kSetMode, kCode);
                a.SetDisplayMode(kKitDisplayModePortrait);
            }
            if (frame == kChangeFrame + 2) a.Quit();
        });
        const int32_t result = app.Run();
        if (fail) {
            // The loop ends at once; the error is shown and the run reports the failure.
            EXPECT_EQ(result, E_FAIL);
            EXPECT_EQ(app.frames, kChangeFrame);
            EXPECT_EQ(app.displayReady, 1);
            EXPECT_EQ(app.ErrorText(), WString(u"Could not change display mode.\nError code=0xc8660077."));
            EXPECT_TRUE(app.ErrorShown());
        } else {
            // The display is handed over again and the timer goes on at the rate the pacing had
            // reached, not at the configured one.
            EXPECT_EQ(result, 0);
            EXPECT_EQ(app.displayReady, 2);
            ASSERT_EQ(app.rates.size(), static_cast<size_t>(kChangeFrame + 2));
            EXPECT_EQ(app.rates[kChangeFrame - 1], kMaxTargetFrameRate);
            EXPECT_EQ(app.rates[kChangeFrame], kMaxTargetFrameRate);
            EXPECT_EQ(app.rates[kChangeFrame + 1], kMaxTargetFrameRate);
            EXPECT_TRUE(app.ErrorText().IsEmpty());
        }
    }
}

TEST(AppFrameInputTest, KeysIgnoreAutoRepeatAndStylusPositionsAreConverted) {
    // Scale 3: each logical pixel is a 3 x 3 block of device pixels.
    TestApp app(
        [](TestApp& a, int frame, uint32_t) {
            if (frame != 1) return;
            a.quitOnKeyUp = true;
            Post(WM_LBUTTONDOWN, MK_LBUTTON, MakeCoordinateWord(0, 0));
            Post(WM_MOUSEMOVE, MK_LBUTTON, MakeCoordinateWord(7, 8));
            Post(WM_LBUTTONUP, 0, MakeCoordinateWord(5000, 9000));
            Post(WM_LBUTTONDBLCLK, MK_LBUTTON, MakeCoordinateWord(719, 959));
            Post(WM_KEYDOWN, 'A', 1);
            Post(WM_KEYDOWN, 'A', 1 | kKeyPreviousStateBit);
            Post(WM_KEYDOWN, 'A', 1 | kKeyPreviousStateBit);
            Post(WM_KEYUP, 'A', kKeyUpLParam);
        },
        TestConfig(), Headless(3));
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(app.stylus, (std::vector<std::string>{"down 0,0", "move 2,2", "up 239,319", "double 239,319"}));
    EXPECT_EQ(app.keyDowns, (std::vector<int32_t>{'A'}));
    EXPECT_EQ(app.keyListShowedDown, (std::vector<bool>{true}));
    EXPECT_EQ(app.keyUps, (std::vector<int32_t>{'A'}));
}

TEST(AppFrameInputTest, SuspendParksTheLoopDropsMovesAndResumesOnActivation) {
    std::thread helper;
    int resumedFrame = 0;
    constexpr int kSuspendFrame = 10;  // the pacing is at its upper bound by then
    TestApp app([&](TestApp& a, int frame, uint32_t flags) {
        if (frame == kSuspendFrame) {
            a.Minimize();
            // Once the window thread has suspended, input arrives while inactive, then activation.
            helper = std::thread([&a] {
                while (a.IsActive()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                Post(WM_MOUSEMOVE, 0, MakeCoordinateWord(10, 10));
                Post(WM_LBUTTONDOWN, MK_LBUTTON, MakeCoordinateWord(20, 30));
                Post(WM_ACTIVATE, WA_ACTIVE, 0);
            });
        }
        if (frame > kSuspendFrame && (flags & kFrameBackFromInactive)) {
            resumedFrame = frame;
            a.Quit();
        }
    });
    EXPECT_EQ(app.Run(), 0);
    if (helper.joinable()) helper.join();
    EXPECT_GT(resumedFrame, kSuspendFrame);
    // The move while inactive reached no hook; the button message did.
    EXPECT_EQ(app.stylus, (std::vector<std::string>{"down 20,30"}));
    // Resuming restarted the timer at the rate the pacing had reached.
    EXPECT_EQ(app.rates[resumedFrame - 1], kMaxTargetFrameRate);
}

// A frame loop stuck in a long frame when the suspend comes: the window thread does not wait
// for ever, gives the suspend up, and the game goes on in front.
TEST(AppFrameInputTest, ASuspendThatTheLoopDoesNotAnswerIsGivenUp) {
    LogCapture log;
    TestApp app([&](TestApp& a, int frame, uint32_t) {
        // The suspend message arrives while this frame runs (as after a Minimize from another
        // thread); once the window thread waits for the loop to park, the frame outlasts the wait.
        if (frame == 3) {
            Post(SuspendMessage, 0, 0);
            while (a.IsActive()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(kSuspendWaitMs + 500));
        }
        if (frame == 5) a.Quit();
    });
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(app.frames, 5);
    EXPECT_TRUE(app.IsActive());
    EXPECT_EQ(log.Text(),
              "quellorbit: warning: the frame loop did not pause within 2000 ms; not minimising\n");
    for (uint32_t flags : app.frameFlags) EXPECT_EQ(flags & kFrameBackFromInactive, 0u);
}

}  // namespace
