// Tests of the single-instance guard: the second holder is told another runs and learns whether
// its window came forward; a holder with no window, or none listening, is said as such within the
// answer's wait; a released lock, or one left behind with a stale socket, lets the next start be
// first.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    static bool CountRaise(void* user, const std::string&) {
        ++*static_cast<std::atomic<int>*>(user);
        return true;
    }
    static bool NoWindow(void*, const std::string&) { return false; }
    // Keeps the words passed on (the listener's thread writes, the test reads after the answer).
    struct Words {
        std::mutex mutex;
        std::vector<std::string> got;
    };
    static bool KeepWord(void* user, const std::string& word) {
        Words* words = static_cast<Words*>(user);
        std::lock_guard<std::mutex> lock(words->mutex);
        words->got.push_back(word);
        return true;
    }

    std::string m_dir, m_oldRuntime;
    bool m_hadRuntime = false;
};

TEST_F(SingleInstanceTest, TheSecondHolderFindsTheFirstAndRaisesIt) {
    std::atomic<int> raised{0};
    {
        SingleInstance first("game");
        ASSERT_EQ(first.Acquire(), SingleInstance::Result::kFirst);
        first.Listen(&CountRaise, &raised);
        SingleInstance second("game");
        EXPECT_EQ(second.Acquire(), SingleInstance::Result::kAnotherRuns);
        EXPECT_EQ(second.SignalRunning(), SingleInstance::Answer::kRaised);
        EXPECT_EQ(raised.load(), 1);
        EXPECT_EQ(second.HolderProcessId(), getpid());
        // Another name is another program.
        SingleInstance other("other");
        EXPECT_EQ(other.Acquire(), SingleInstance::Result::kFirst);
    }
    // Released: the next start is first again, and the old socket file is no obstacle.
    SingleInstance next("game");
    EXPECT_EQ(next.Acquire(), SingleInstance::Result::kFirst);
}

// A holder without a window says so; one that holds the lock but does not listen (still opening
// its window, or hung) is given up after the answer's wait, not waited for.
TEST_F(SingleInstanceTest, AHolderWithoutAWindowOrSilentIsSaidWithinTheWait) {
    SingleInstance windowless("windowless");
    ASSERT_EQ(windowless.Acquire(), SingleInstance::Result::kFirst);
    windowless.Listen(&NoWindow, nullptr);
    SingleInstance asker("windowless");
    ASSERT_EQ(asker.Acquire(), SingleInstance::Result::kAnotherRuns);
    EXPECT_EQ(asker.SignalRunning(), SingleInstance::Answer::kNoWindow);

    SingleInstance silent("silent");
    ASSERT_EQ(silent.Acquire(), SingleInstance::Result::kFirst);
    SingleInstance waiter("silent");
    ASSERT_EQ(waiter.Acquire(), SingleInstance::Result::kAnotherRuns);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(waiter.SignalRunning(), SingleInstance::Answer::kNoAnswer);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// A later start passes its join link on with the raise; a word the request cannot carry whole
// (spaces, a newline that would start a second request, too long) is not sent, only the raise.
TEST_F(SingleInstanceTest, TheWordOfALaterStartIsPassedOnOnlyWhenItIsOneWord) {
    Words words;
    SingleInstance holder("words");
    ASSERT_EQ(holder.Acquire(), SingleInstance::Result::kFirst);
    holder.Listen(&KeepWord, &words);
    const std::string link = "quellorbit://join?server=https://club.example:8443";
    const std::string cases[] = {link, "", "two words", "raise\nraise",
                                 std::string(SingleInstance::kMaxPassOn + 1, 'x')};
    for (const std::string& word : cases) {
        SingleInstance later("words");
        ASSERT_EQ(later.Acquire(), SingleInstance::Result::kAnotherRuns);
        EXPECT_EQ(later.SignalRunning(word), SingleInstance::Answer::kRaised) << word;
    }
    std::lock_guard<std::mutex> lock(words.mutex);
    EXPECT_EQ(words.got, (std::vector<std::string>{link, "", "", "", ""}));
}

TEST_F(SingleInstanceTest, NobodyAnsweringIsReportedNotWaitedForForever) {
    SingleInstance lonely("nobody");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lonely.SignalRunning(), SingleInstance::Answer::kNoAnswer);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
