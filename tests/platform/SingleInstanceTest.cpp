// Tests of the single-instance guard: the second holder is told another runs and can have it
// raised; a released lock, or one left behind with a stale socket, lets the next start be first.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/SingleInstance.h"

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quellorbit-si-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        const char* old = getenv("XDG_RUNTIME_DIR");
        m_oldRuntime = old ? old : "";
        m_hadRuntime = old != nullptr;
        setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
    }
    void TearDown() override {
        if (m_hadRuntime)
            setenv("XDG_RUNTIME_DIR", m_oldRuntime.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    static void CountRaise(void* user) { ++*static_cast<std::atomic<int>*>(user); }

    std::string m_dir, m_oldRuntime;
    bool m_hadRuntime = false;
};

TEST_F(SingleInstanceTest, TheSecondHolderFindsTheFirstAndRaisesIt) {
    std::atomic<int> raised{0};
    {
        SingleInstance first("game");
        ASSERT_EQ(first.Acquire(&CountRaise, &raised), SingleInstance::Result::kFirst);
        SingleInstance second("game");
        EXPECT_EQ(second.Acquire(nullptr, nullptr), SingleInstance::Result::kAnotherRuns);
        EXPECT_TRUE(second.SignalRunning());
        EXPECT_EQ(raised.load(), 1);
        // Another name is another program.
        SingleInstance other("other");
        EXPECT_EQ(other.Acquire(nullptr, nullptr), SingleInstance::Result::kFirst);
    }
    // Released: the next start is first again, and the old socket file is no obstacle.
    SingleInstance next("game");
    EXPECT_EQ(next.Acquire(nullptr, nullptr), SingleInstance::Result::kFirst);
}

TEST_F(SingleInstanceTest, NobodyAnsweringIsReportedNotWaitedForForever) {
    SingleInstance lonely("nobody");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(lonely.SignalRunning());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
