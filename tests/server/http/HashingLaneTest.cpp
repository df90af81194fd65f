// The hashing lane over real HTTP: a handler that asks for it runs again on the lane's threads
// while its connection is suspended, the serving threads go on answering other requests, a
// full queue is answered 503, and stopping the server cancels what waits; and the lane itself:
// addresses served in turns, each bounded. Nothing is timed: the lane's handler blocks until
// the test releases it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server/http/HashingLane.h"
#include "server/http/HttpServer.h"
#include "server/http/Router.h"
#include "tests/server/support/HttpTestClient.h"

namespace {

// A handler that blocks on the hashing lane until released.
class Gate {
public:
    HttpReply Handle(const HttpRequest& request) {
        if (request.lane == HandlerLane::kServing) return HttpReply::RerunOnHashingLane();
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_entered;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
        return HttpReply::Text(200, "hashed\n");
    }
    void WaitForEntered(int count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_entered >= count; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_entered = 0;
    bool m_open = false;
};

class HashingLaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        router.Add("POST", "/slow", [this](const HttpRequest& request) { return gate.Handle(request); });
        router.Add("POST", "/fast", [](const HttpRequest&) { return HttpReply::Text(200, "fast\n"); });
        HttpLimits limits;
        limits.threads = 2;
        limits.hashingThreads = 1;
        limits.maxHashingQueue = 1;
        server = std::make_unique<HttpServer>(router, limits, nullptr);
        std::string error;
        ASSERT_TRUE(server->Start("127.0.0.1:0", &error)) << error;
    }
    void TearDown() override {
        gate.Open();
        server.reset();
    }
    // Sends POST path on a client of its own, in a thread; the reply lands in *reply.
    std::thread Send(const char* path, TestReply* reply) {
        return std::thread([this, path, reply] {
            HttpTestClient client(server->Port());
            *reply = client.Send("POST", path, "x");
            answered++;
        });
    }

    Router router;
    Gate gate;
    std::atomic<int> answered{0};  // requests sent by Send that have their reply
    std::unique_ptr<HttpServer> server;
};

TEST_F(HashingLaneTest, OthersAreServedWhileTheLaneIsBusyAndAFullQueueIsRefused) {
    TestReply running, waiting, refused;
    std::thread first = Send("/slow", &running);
    gate.WaitForEntered(1);
    // Of two more, one waits in the queue of one and the other is refused (which of them is
    // up to the scheduler): wait until one has its answer.
    std::thread second = Send("/slow", &waiting);
    std::thread third = Send("/slow", &refused);
    while (answered.load() < 1) std::this_thread::yield();
    // The serving threads are free: a request that needs no hash is answered at once.
    HttpTestClient other(server->Port());
    TestReply fast = other.Send("POST", "/fast", "x");
    EXPECT_EQ(fast.status, 200);
    EXPECT_EQ(fast.body, "fast\n");
    gate.Open();
    first.join();
    second.join();
    third.join();
    EXPECT_EQ(running.status, 200);
    EXPECT_EQ(running.body, "hashed\n");
    // One of the two later ones waited and was answered, the other was refused.
    if (waiting.status == 503) std::swap(waiting, refused);
    EXPECT_EQ(waiting.status, 200);
    EXPECT_EQ(refused.status, 503);
    EXPECT_NE(refused.body.find("busy"), std::string::npos);
}

TEST_F(HashingLaneTest, StoppingCancelsTheWaitingAndResumesEveryConnection) {
    TestReply running, waiting;
    std::thread first = Send("/slow", &running);
    gate.WaitForEntered(1);
    std::thread second = Send("/slow", &waiting);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // usually queued by then
    std::thread stopper([this] { server->Stop(); });
    second.join();  // cancelled while waiting: answered 503 (or closed by the stop)
    EXPECT_NE(waiting.status, 200);
    gate.Open();
    stopper.join();
    first.join();
}

// A crowd from one address waits behind another address's job, not in front of it, and holds
// at most its bound of the lane; another address is still taken.
TEST(HashingLaneTurnsTest, AddressesTakeTurnsAndEachIsBounded) {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false, started = false;
    std::vector<std::string> order;
    HashingLane lane(1, 100, 3, 60 * 1000);
    auto job = [&](const std::string& name) {
        return [&, name](LaneRun run) {
            std::unique_lock<std::mutex> lock(mutex);
            if (name == "a1") {
                started = true;
                changed.notify_all();
                changed.wait(lock, [&] { return open; });
            }
            order.push_back(run == LaneRun::kRun ? name : name + " cancelled");
            changed.notify_all();
        };
    };
    ASSERT_TRUE(lane.Post("crowd", job("a1")));
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return started; });
    }
    EXPECT_TRUE(lane.Post("crowd", job("a2")));
    EXPECT_TRUE(lane.Post("crowd", job("a3")));
    EXPECT_FALSE(lane.Post("crowd", job("a4")));  // three waiting or running: the bound
    EXPECT_TRUE(lane.Post("other", job("b1")));
    {
        std::unique_lock<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
        changed.wait(lock, [&] { return order.size() == 4; });
    }
    EXPECT_EQ(order, (std::vector<std::string>{"a1", "a2", "b1", "a3"}));
    // Done jobs free their address's share.
    EXPECT_TRUE(lane.Post("crowd", job("a5")));
    lane.Stop();
    EXPECT_EQ(order.back().rfind("a5", 0), 0u);
}

// Once the lane knows how long its jobs take, a job that would wait longer than the bound is
// refused at once; a job that finds a thread free is always taken.
TEST(HashingLaneTurnsTest, AJobThatWouldWaitBeyondTheBoundIsRefused) {
    HashingLane lane(1, 100, 100, 20);
    std::atomic<int> ran{0};
    std::atomic<bool> open{false}, holding{false};
    ASSERT_TRUE(lane.Post("a", [&](LaneRun) {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));  // a floor, not a timing
        ran++;
    }));
    while (ran.load() < 1) std::this_thread::yield();
    // The lane is free again: taken, although a job takes longer than the bound.
    ASSERT_TRUE(lane.Post("b", [&](LaneRun) {
        holding = true;
        while (!open.load()) std::this_thread::yield();
    }));
    while (!holding.load()) std::this_thread::yield();
    // Behind the held one it would wait at least 60 ms, over the 20 ms bound.
    EXPECT_FALSE(lane.Post("c", [](LaneRun) {}));
    open = true;
    lane.Stop();
}

}  // namespace
