// The worker pool and the per-session FIFO: one session's jobs never overlap and keep
// their order; two sessions' jobs do overlap; a waiting job holds no thread.
#include "host/SerialQueue.h"
#include "host/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace appweb::host {
namespace {

using namespace std::chrono_literals;

// Counts how many jobs run at once, overall and per queue.
struct Overlap {
  std::atomic<int> now{0};
  std::atomic<int> most{0};
  void Enter() {
    const int n = ++now;
    int m = most.load();
    while (n > m && !most.compare_exchange_weak(m, n)) {
    }
  }
  void Leave() { --now; }
};

TEST(HostScheduler, OneSessionRunsStrictlyInOrderOneAtATime) {
  WorkerPool pool(4);
  auto queue = std::make_shared<SerialQueue>(pool);
  Overlap overlap;
  std::mutex m;
  std::vector<int> order;
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(queue->Post([&, i] {
      overlap.Enter();
      std::this_thread::sleep_for(20ms);
      {
        std::lock_guard lock(m);
        order.push_back(i);
      }
      overlap.Leave();
    }));
  }
  ASSERT_TRUE(pool.WaitIdle(std::chrono::steady_clock::now() + 10s));
  EXPECT_EQ(overlap.most.load(), 1);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(HostScheduler, TwoSessionsOverlapAndAWaitingJobHoldsNoThread) {
  // Two workers, three sessions: session A has three slow jobs queued; B and C still
  // get a worker at once, since A's waiting jobs hold none.
  WorkerPool pool(2);
  auto a = std::make_shared<SerialQueue>(pool);
  auto b = std::make_shared<SerialQueue>(pool);
  auto c = std::make_shared<SerialQueue>(pool);
  Overlap overlap;
  const auto slow = [&] {
    overlap.Enter();
    std::this_thread::sleep_for(150ms);
    overlap.Leave();
  };
  const auto start = std::chrono::steady_clock::now();
  std::atomic<long long> bDoneMs{0}, cDoneMs{0};
  for (int i = 0; i < 3; ++i) a->Post(slow);
  b->Post([&] {
    slow();
    bDoneMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  });
  c->Post([&] {
    cDoneMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  });
  ASSERT_TRUE(pool.WaitIdle(std::chrono::steady_clock::now() + 10s));
  const auto totalMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(overlap.most.load(), 2);
  // B ran beside A's first job, C right after one of the two: neither waited for all of A.
  EXPECT_LT(bDoneMs.load(), 400);
  EXPECT_LT(cDoneMs.load(), 400);
  // A's three jobs ran one after another.
  EXPECT_GE(totalMs, 440);
}

TEST(HostScheduler, StopRunsWhatIsQueuedThenRefuses) {
  std::atomic<int> ran{0};
  WorkerPool pool(1);
  auto queue = std::make_shared<SerialQueue>(pool);
  for (int i = 0; i < 5; ++i) {
    queue->Post([&] {
      std::this_thread::sleep_for(5ms);
      ++ran;
    });
  }
  pool.Stop();
  EXPECT_EQ(ran.load(), 5);
  EXPECT_FALSE(pool.Post([] {}));
  EXPECT_FALSE(queue->Post([] {}));
}

// Limited jobs (ad-hoc statements) never take every worker: past the bound they wait,
// holding no thread, while other jobs run; one of a key past its per-key bound waits
// even when the overall bound has room; one that waits past its deadline is refused.
TEST(HostScheduler, LimitedJobsStayWithinTheirBoundsAndOthersStillRun) {
  WorkerPool pool(4, {2, 1, nullptr});
  std::atomic<bool> release{false};
  Overlap limited;
  std::atomic<int> refused{0};
  std::atomic<int> done{0};
  const auto forever = std::chrono::steady_clock::now() + 60s;
  const auto blocker = [&] {
    limited.Enter();
    while (!release) std::this_thread::sleep_for(1ms);
    limited.Leave();
    ++done;
  };
  std::vector<std::shared_ptr<SerialQueue>> queues;
  // Two of address "a", two of "b": only one of each may run.
  for (const char* key : {"a", "a", "b", "b"}) {
    queues.push_back(std::make_shared<SerialQueue>(pool));
    ASSERT_TRUE(queues.back()->PostLimited(blocker, {key, forever, [&] { ++refused; }}));
  }
  // One that gives up soon.
  queues.push_back(std::make_shared<SerialQueue>(pool));
  ASSERT_TRUE(queues.back()->PostLimited(blocker, {"c", std::chrono::steady_clock::now() + 200ms,
                                                   [&] { ++refused; }}));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(pool.LimitedRunning(), 2u);
  // An ordinary job runs at once although limited jobs wait.
  std::atomic<bool> ordinary{false};
  ASSERT_TRUE(pool.Post([&] { ordinary = true; }));
  for (int i = 0; i < 100 && !ordinary; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(ordinary);
  for (int i = 0; i < 100 && refused == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(refused, 1) << "the job that could only wait 200 ms was refused";
  release = true;
  ASSERT_TRUE(pool.WaitIdle(std::chrono::steady_clock::now() + 10s));
  EXPECT_EQ(done, 4);
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(limited.most, 2);
  EXPECT_EQ(pool.LimitedRunning(), 0u);
}

// A session's later job waits behind its limited one, in order, and runs after it
// whether the limited one ran or was refused.
TEST(HostScheduler, ASessionKeepsItsOrderBehindALimitedJob) {
  WorkerPool pool(2, {1, 0, nullptr});
  std::atomic<bool> release{false};
  auto busy = std::make_shared<SerialQueue>(pool);
  ASSERT_TRUE(busy->PostLimited([&] { while (!release) std::this_thread::sleep_for(1ms); },
                                {"x", std::chrono::steady_clock::now() + 60s, [] {}}));
  std::this_thread::sleep_for(50ms);
  auto session = std::make_shared<SerialQueue>(pool);
  std::mutex m;
  std::vector<std::string> order;
  ASSERT_TRUE(session->PostLimited([&] { std::lock_guard l(m); order.push_back("ran"); },
                                   {"y", std::chrono::steady_clock::now() + 100ms,
                                    [&] { std::lock_guard l(m); order.push_back("refused"); }}));
  ASSERT_TRUE(session->Post([&] { std::lock_guard l(m); order.push_back("next"); }));
  std::this_thread::sleep_for(400ms);
  release = true;
  ASSERT_TRUE(pool.WaitIdle(std::chrono::steady_clock::now() + 10s));
  EXPECT_EQ(order, (std::vector<std::string>{"refused", "next"}));
}

TEST(HostScheduler, AJobThatEndsItsTurnEarlyLetsTheNextStartAndTheQueueKeepsCount) {
  WorkerPool pool(3);
  auto queue = std::make_shared<SerialQueue>(pool);
  std::mutex m;
  std::vector<std::string> order;
  const auto note = [&](const char* what) {
    std::lock_guard lock(m);
    order.push_back(what);
  };
  std::atomic<bool> secondRan{false}, thirdStarted{false}, firstReturned{false};
  // The first job ends its turn and returns only once the second (which ends its own
  // turn too) and a third have started: its return must not move the queue again, or
  // the fourth would run beside the third.
  ASSERT_TRUE(queue->Post([&] {
    note("first");
    queue->EndTurn();
    while (!thirdStarted) std::this_thread::sleep_for(1ms);
  }));
  ASSERT_TRUE(queue->Post([&] {
    note("second");
    queue->EndTurn();
    secondRan = true;
  }));
  while (!secondRan) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(queue->Post([&] {
    note("third");
    thirdStarted = true;
    while (!firstReturned) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);
    note("third ends");
  }));
  while (!thirdStarted) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(20ms);  // the first job returns meanwhile
  firstReturned = true;
  ASSERT_TRUE(queue->Post([&] { note("fourth"); }));
  ASSERT_TRUE(pool.WaitIdle(std::chrono::steady_clock::now() + 10s));

  // Idle: a claim is granted, holds later jobs back, and hands on to its own job first.
  ASSERT_TRUE(queue->TryClaim());
  EXPECT_FALSE(queue->TryClaim());
  ASSERT_TRUE(queue->Post([&] { note("after the claim"); }));
  std::this_thread::sleep_for(50ms);
  {
    std::lock_guard lock(m);
    EXPECT_EQ(order.size(), 5u) << "a job posted during a claim waits for it";
  }
  ASSERT_TRUE(queue->Post([&] { note("the claim's own"); }, true));
  ASSERT_TRUE(pool.WaitIdle(std::chrono::steady_clock::now() + 10s));
  ASSERT_TRUE(queue->TryClaim()) << "idle again once its jobs have run";
  queue->Leave();
  ASSERT_TRUE(queue->Post([&] { note("last"); }));
  ASSERT_TRUE(pool.WaitIdle(std::chrono::steady_clock::now() + 10s));
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third", "third ends", "fourth",
                                             "the claim's own", "after the claim", "last"}));
}

}  // namespace
}  // namespace appweb::host
