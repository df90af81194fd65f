// Durability of the registry hive: a writer killed at random moments loses no acknowledged write
// and never leaves a damaged hive.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/Registry.h"
#include "platform/RegistryTempHive.h"

using namespace Registry;

namespace {

constexpr int kTrials = 200;

std::u16string TrialKey(int trial) {
    std::string narrow = "Durability\\Trial" + std::to_string(trial);
    return std::u16string(narrow.begin(), narrow.end());
}

std::u16string ValueName(uint32_t index) {
    std::string narrow = "W" + std::to_string(index);
    return std::u16string(narrow.begin(), narrow.end());
}

// The child: writes values W0, W1, ... (DWORDs and strings in turn) until it is killed, and
// reports each write on the pipe once the registry has acknowledged it.
[[noreturn]] void WriteUntilKilled(const std::string& hive, int trial, int reportFd) {
    SetHivePath(hive);
    Key key;
    if (CreateKey(kCurrentUser, TrialKey(trial), &key) != kOk) _exit(3);
    for (uint32_t i = 0;; ++i) {
        Result result;
        if (i % 2 == 0) {
            result = SetValue(key, ValueName(i), kRegDword, &i, 4);
        } else {
            std::u16string text = ValueName(i) + u" text";
            result = SetValue(key, ValueName(i), kRegSz, text.data(), static_cast<uint32_t>(text.size() * 2));
        }
        if (result != kOk) _exit(4);
        if (write(reportFd, &i, sizeof i) != sizeof i) _exit(5);
    }
}

bool ValuePresent(int trial, uint32_t index) {
    Key key;
    if (OpenKey(kCurrentUser, TrialKey(trial), &key) != kOk) return false;
    char16_t buffer[32] = {};
    uint32_t type = 0, size = sizeof buffer;
    if (QueryValue(key, ValueName(index), &type, buffer, &size) != kOk) return false;
    if (index % 2 == 0) {
        uint32_t word = 0;
        std::memcpy(&word, buffer, 4);
        return type == kRegDword && size == 4 && word == index;
    }
    return type == kRegSz && std::u16string(buffer, size / 2) == ValueName(index) + u" text";
}

}  // namespace

TEST(RegistryDurabilityTest, KilledWriterLosesNoAcknowledgedWrite) {
    RegistryTempHive hive;
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> killAfterUs(0, 40000);
    std::vector<std::pair<int, uint32_t>> acknowledged;
    int exitedEarly = 0;
    const auto started = std::chrono::steady_clock::now();

    for (int trial = 0; trial < kTrials; ++trial) {
        CloseHive();  // a child must never inherit an open database connection
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            WriteUntilKilled(hive.File(), trial, fds[1]);
        }
        close(fds[1]);
        // Wait for the first acknowledgement, so that the kill falls among writes rather than
        // into the start-up, then kill at a random moment.
        uint32_t index = 0;
        if (read(fds[0], &index, sizeof index) == sizeof index) acknowledged.emplace_back(trial, index);
        usleep(static_cast<useconds_t>(killAfterUs(random)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) ++exitedEarly;
        while (read(fds[0], &index, sizeof index) == sizeof index) acknowledged.emplace_back(trial, index);
        close(fds[0]);
    }

    testing::internal::CaptureStderr();
    std::string report;
    EXPECT_TRUE(CheckHive(&report)) << report;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the hive opened without being moved aside";
    EXPECT_FALSE(std::filesystem::exists(hive.File() + ".damaged-1"));
    int lost = 0;
    for (const auto& [trial, index] : acknowledged)
        if (!ValuePresent(trial, index)) ++lost;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::printf(
        "registry durability: %d trials, %zu writes acknowledged, %d lost, integrity %s, %.1f s (seed %u)\n",
        kTrials, acknowledged.size(), lost, report.c_str(), seconds, seed);
    EXPECT_EQ(exitedEarly, 0) << "every writer was still writing when it was killed";
    EXPECT_EQ(lost, 0);
    EXPECT_GT(acknowledged.size(), static_cast<size_t>(kTrials));
}
