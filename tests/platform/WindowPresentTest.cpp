// Tests of presenting in a real window under an Xvfb of the test's own: a frame identical to the
// one shown is not presented again, a changed one is (only its changed rows), expose and resize
// repaint at once, both backends put the same picture on the screen, the automatic choice takes
// the window surface where GL is software and starts no GL threads, and a scale whose window
// would not fit the screen is lowered.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/Log.h"
#include "platform/AutoResetEvent.h"
#include "platform/KitTypes.h"
#include "platform/Window.h"
#include "platform/WindowPresenter.h"
#include "support/VirtualDisplay.h"

namespace {

using WindowPresenter::kFrameHeight;
using WindowPresenter::kFramePixels;
using WindowPresenter::kFrameWidth;

int ThreadCount() {
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.') ++count;
        closedir(tasks);
    }
    return count;
}

// Lets the window thread pump events and present for about `ms` milliseconds.
void Pump(int32_t ms) {
    AutoResetEvent never;
    for (int32_t waited = 0; waited < ms; waited += 20) WaitForEventOrMessages(never, 20);
    WindowMessage message;
    while (PeekWindowMessage(&message)) {
    }
}

// A frame of stripes and a gradient, so that a wrong row, column or colour shows.
std::vector<uint16_t> TestFrame() {
    std::vector<uint16_t> frame(kFramePixels);
    for (int32_t y = 0; y < kFrameHeight; ++y)
        for (int32_t x = 0; x < kFrameWidth; ++x)
            frame[y * kFrameWidth + x] = static_cast<uint16_t>(
                ((x * 31 / 239) << 11) | ((y * 63 / 319) << 5) | ((x + y) % 7 == 0 ? 0x1F : 0));
    return frame;
}

// A screen pixel (0xRRGGBB) cut back to RGB565: backends widen 565 to 8 bits per channel in
// ways that differ in the low bits (GL drivers round differently from bit replication).
uint16_t ScreenTo565(uint32_t pixel) {
    return static_cast<uint16_t>(((pixel >> 8) & 0xF800) | ((pixel >> 5) & 0x07E0) | ((pixel >> 3) & 0x1F));
}

class WindowPresentTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_display = VirtualDisplay::Get();
        if (!m_display) GTEST_SKIP() << "Xvfb cannot be started";
    }
    void TearDown() override {
        if (m_window) DestroyAppWindow(m_window);
        unsetenv("QUELLORBIT_PRESENTER");
    }
    // Creates the window with the presenter named (null: the automatic choice).
    bool Open(const char* presenter, int32_t scale) {
        if (presenter)
            setenv("QUELLORBIT_PRESENTER", presenter, 1);
        else
            unsetenv("QUELLORBIT_PRESENTER");
        WindowOptions options;
        options.scale = scale;
        m_window = CreateAppWindow(u"present test", options, nullptr, nullptr);
        if (!m_window) return false;
        Pump(300);  // the window is mapped and exposed
        return true;
    }
    // Waits until the window on the screen shows `frame` at the mapping in force; the first
    // mismatch otherwise.
    std::string ScreenMismatch(const std::vector<uint16_t>& frame) {
        std::string mismatch = "no window on the screen";
        for (int attempt = 0; attempt < 40; ++attempt) {
            int x = 0, y = 0, width = 0, height = 0;
            if (m_display->WindowGeometry(&x, &y, &width, &height)) {
                const std::basic_string<uint32_t> screen = m_display->Capture(x, y, width, height);
                mismatch = FirstMismatch(frame, screen, width, height);
                if (mismatch.empty()) return mismatch;
            }
            Pump(50);
        }
        return mismatch;
    }
    static std::string FirstMismatch(const std::vector<uint16_t>& frame,
                                     const std::basic_string<uint32_t>& screen, int width, int height) {
        const DisplayMapping m = CurrentDisplayMapping();
        if (screen.size() != static_cast<size_t>(width) * height) return "no screenshot";
        for (int sy = 0; sy < height; ++sy)
            for (int sx = 0; sx < width; ++sx) {
                const int lx = (sx - m.offsetX) / m.scale, ly = (sy - m.offsetY) / m.scale;
                const bool inside =
                    sx >= m.offsetX && sy >= m.offsetY && lx < kFrameWidth && ly < kFrameHeight;
                const uint16_t want = inside ? frame[ly * kFrameWidth + lx] : 0;
                const uint32_t got = screen[static_cast<size_t>(sy) * width + sx];
                // The bars are black exactly; the picture is the frame's RGB565 colours.
                if (inside ? ScreenTo565(got) != want : got != 0)
                    return "at " + std::to_string(sx) + "," + std::to_string(sy) + " of " +
                           std::to_string(width) + " x " + std::to_string(height) + ": " +
                           std::to_string(got) + " instead of 565 colour " + std::to_string(want);
            }
        return "";
    }

    VirtualDisplay* m_display = nullptr;
    WindowHandle m_window = nullptr;
};

TEST_F(WindowPresentTest, EachBackendPresentsOnlyChangedFramesAndRepaintsOnExposeAndResize) {
    for (const char* presenter : {"surface", "renderer"}) {
        SCOPED_TRACE(presenter);
        ASSERT_TRUE(Open(presenter, 2));
        EXPECT_STREQ(CurrentPresenterName(), presenter);
        ASSERT_EQ(CurrentDisplayMapping().scale, 2);

        std::vector<uint16_t> frame = TestFrame();
        for (int i = 0; i < 20; ++i) {
            WindowPresenter::SubmitFrame(frame.data(), kFrameWidth);
            Pump(20);
        }
        PresentCounts counts = CurrentPresentCounts();
        EXPECT_EQ(counts.frames, 1u) << "a still picture is presented once";
        EXPECT_EQ(counts.rows, 320u) << "the first frame goes whole";
        EXPECT_EQ(ScreenMismatch(frame), "");

        // Two bands of rows change; the frame is then flipped unchanged again and again.
        for (int32_t y : {10, 11, 12, 300})
            for (int32_t x = 0; x < kFrameWidth; ++x) frame[y * kFrameWidth + x] ^= 0xFFFF;
        const uint32_t repaints = CurrentPresentCounts().repaints;
        for (int i = 0; i < 20; ++i) {
            WindowPresenter::SubmitFrame(frame.data(), kFrameWidth);
            Pump(20);
        }
        counts = CurrentPresentCounts();
        EXPECT_EQ(counts.frames, 2u);
        EXPECT_EQ(counts.rows, 324u) << "only the changed rows are uploaded";
        EXPECT_EQ(counts.repaints, repaints) << "nothing repaints a window left alone";
        EXPECT_EQ(WindowPresenter::SubmittedCount(), 40u) << "every flip still counts";
        EXPECT_EQ(ScreenMismatch(frame), "");

        // An expose (the window cleared, as by a window uncovering it) and a fullscreen switch
        // repaint the last frame at once, without a new upload.
        m_display->ExposeWindow();
        Pump(200);
        EXPECT_GT(CurrentPresentCounts().repaints, repaints) << "the expose repainted";
        EXPECT_EQ(ScreenMismatch(frame), "");
        const uint32_t exposed = CurrentPresentCounts().repaints;
        ToggleAppWindowFullscreen(m_window);
        EXPECT_GT(CurrentPresentCounts().repaints, exposed) << "the fullscreen switch repainted";
        ToggleAppWindowFullscreen(m_window);
        Pump(200);
        EXPECT_EQ(CurrentPresentCounts().frames, 2u);

        // A resize to a size that is no multiple of the picture: the last frame, repainted at
        // once at the scale that fits, between black bars.
        int x = 0, y = 0, width = 0, height = 0;
        ASSERT_TRUE(m_display->WindowGeometry(&x, &y, &width, &height));
        m_display->ResizeWindow(700, 720);
        Pump(400);
        counts = CurrentPresentCounts();
        EXPECT_GT(counts.repaints, repaints);
        EXPECT_EQ(counts.frames, 2u);
        const DisplayMapping m = CurrentDisplayMapping();
        EXPECT_EQ(m.scale, 2);
        EXPECT_EQ(m.offsetX, (700 - 480) / 2);
        EXPECT_EQ(m.offsetY, (720 - 640) / 2);
        EXPECT_EQ(ScreenMismatch(frame), "");

        DestroyAppWindow(m_window);
        m_window = nullptr;
    }
}

TEST_F(WindowPresentTest, SoftwareGlGetsTheWindowSurfaceAndNoRendererThreads) {
    const int before = ThreadCount();
    ASSERT_TRUE(Open(nullptr, 1));
    // Xvfb offers no direct rendering: GL there could only be software.
    EXPECT_STREQ(CurrentPresenterName(), "surface");
    const std::vector<uint16_t> frame = TestFrame();
    WindowPresenter::SubmitFrame(frame.data(), kFrameWidth);
    Pump(100);
    EXPECT_EQ(ScreenMismatch(frame), "");
    EXPECT_LE(ThreadCount(), before + 2) << "a GL driver's thread pool was started";
}

TEST_F(WindowPresentTest, AScaleWhoseWindowWouldNotFitIsLoweredWithOneLine) {
    LogCapture log;
    ASSERT_TRUE(Open("surface", 4));
    EXPECT_EQ(CurrentDisplayMapping().scale, 2);
    EXPECT_EQ(
        log.Text(),
        "quellorbit: warning: a window at scale 4 (960 x 1280) does not fit the screen's usable 1024 x 768; "
        "using scale 2\n");
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(m_display->WindowGeometry(&x, &y, &width, &height));
    EXPECT_EQ(width, 480);
    EXPECT_EQ(height, 640);
}

TEST(WindowScaleTest, TheLargestScaleWhoseWindowFitsWithItsDecorations) {
    struct Case {
        int32_t scale, width, height, fitting;
    };
    const Case cases[] = {
        {4, 1024, 768, 2},   // 1280 rows: far too tall
        {3, 1920, 1048, 3},  // 960 rows and a title bar fit a 1080-row screen's usable area
        {4, 1920, 1048, 3},  // 1280 do not
        {3, 1280, 1000, 2},  // 960 + a title bar does not fit 1000
        {5, 1000, 3000, 4},  // the width limits: 1200 columns do not fit
        {2, 200, 200, 1},    // smaller than the picture: never below 1
        {1, 4000, 4000, 1},  // a fitting scale is kept as it is
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitWindowScale(c.scale, c.width, c.height), c.fitting)
            << c.scale << " on " << c.width << " x " << c.height;
}

}  // namespace
