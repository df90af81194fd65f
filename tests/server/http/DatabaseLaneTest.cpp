// The database workers over real HTTP, on a server with one serving thread: a handler that
// waits (a stand-in for a storage call that waits on its database) holds a worker while the
// thread answers the other connections; without workers the same wait holds every connection
// of the thread. A full queue is 503, a handler that then needs the hashing lane goes on there,
// and stopping answers what waits. Nothing is timed: the waiting handler blocks until released.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "server/http/HttpServer.h"
#include "server/http/Router.h"
#include "tests/server/support/HttpTestClient.h"

namespace {

// A handler that blocks until released, as a storage call does while its database hangs.
class Hang {
public:
    HttpReply Handle() {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_entered;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
        return HttpReply::Text(200, "late\n");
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

class DatabaseLaneTest : public ::testing::Test {
protected:
    void StartServer(unsigned workers, size_t queue) {
        router.Add("POST", "/hang", [this](const HttpRequest&) { return hang.Handle(); });
        router.Add("POST", "/fast", [](const HttpRequest&) { return HttpReply::Text(200, "fast\n"); });
        router.Add("POST", "/login", [](const HttpRequest& request) {
            if (request.lane == HandlerLane::kServing) return HttpReply::RerunOnHashingLane();
            return HttpReply::Text(200, "hashed\n");
        });
        HttpLimits limits;
        limits.threads = 1;  // every connection on the same serving thread
        limits.databaseWorkers = workers;
        limits.maxDatabaseQueue = queue;
        server = std::make_unique<HttpServer>(router, limits, nullptr);
        std::string error;
        ASSERT_TRUE(server->Start("127.0.0.1:0", &error)) << error;
    }
    void TearDown() override {
        hang.Open();
        for (std::thread& thread : threads) thread.join();
        server.reset();
    }
    // Sends POST path on a client of its own, in a thread; the reply lands in *reply.
    void Send(const char* path, TestReply* reply) {
        threads.emplace_back([this, path, reply] {
            HttpTestClient client(server->Port());
            *reply = client.Send("POST", path, "x");
            ++answered;
        });
    }

    Router router;
    Hang hang;
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    std::unique_ptr<HttpServer> server;
};

TEST_F(DatabaseLaneTest, AWaitingHandlerHoldsAWorkerWhileTheThreadAnswersItsOtherConnections) {
    StartServer(2, 16);
    TestReply hung;
    Send("/hang", &hung);
    hang.WaitForEntered(1);
    // Several connections on the one serving thread, one after the other and at once: each is
    // answered while the first request still waits, and so is a login that needs the hashing lane.
    for (int round = 0; round < 3; ++round) {
        HttpTestClient other(server->Port());
        TestReply fast = other.Send("POST", "/fast", "x");
        EXPECT_EQ(fast.status, 200);
        EXPECT_EQ(fast.body, "fast\n");
        TestReply login = other.Send("POST", "/login", "x");
        EXPECT_EQ(login.status, 200);
        EXPECT_EQ(login.body, "hashed\n");
    }
    EXPECT_EQ(answered.load(), 0);
    hang.Open();
    threads.back().join();
    threads.pop_back();
    EXPECT_EQ(hung.status, 200);
    EXPECT_EQ(hung.body, "late\n");
}

TEST_F(DatabaseLaneTest, WithoutWorkersTheWaitHoldsEveryConnectionOfItsThread) {
    // The fault the workers mend, shown: the second request waits until the first is released.
    StartServer(0, 0);
    TestReply hung, fast;
    Send("/hang", &hung);
    hang.WaitForEntered(1);
    Send("/fast", &fast);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(answered.load(), 0) << "the fast request was answered while its thread was held";
    hang.Open();
    for (std::thread& thread : threads) thread.join();
    threads.clear();
    EXPECT_EQ(hung.status, 200);
    EXPECT_EQ(fast.status, 200);
}

TEST_F(DatabaseLaneTest, AFullQueueIsRefusedAndStoppingAnswersWhatWaits) {
    StartServer(1, 1);
    TestReply running, queued, refused;  // running: answered or closed by the stop
    Send("/hang", &running);
    hang.WaitForEntered(1);
    Send("/hang", &queued);
    Send("/hang", &refused);
    // One of the two later ones is refused at once (which one is up to the scheduler).
    while (answered.load() < 1) std::this_thread::yield();
    EXPECT_TRUE(queued.status == 503 || refused.status == 503);
    EXPECT_EQ(server->DatabaseQueue(), 1u);
    // Stopping cancels the queued one (503) and waits for the running one.
    std::thread stopper([this] { server->Stop(); });
    while (answered.load() < 2) std::this_thread::yield();
    hang.Open();
    stopper.join();
    for (std::thread& thread : threads) thread.join();
    threads.clear();
    EXPECT_EQ(queued.status + refused.status, 503 + 503);
}

}  // namespace
