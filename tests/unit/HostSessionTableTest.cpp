// Session life in the table, with a clock that moves only when told: the short time-out
// of a new session, the regular one from its second request, no expiry while a request
// holds it, and "expired" against "unknown".
#include "host/SessionTable.h"

#include <gtest/gtest.h>

namespace appweb::host {
namespace {

using namespace std::chrono_literals;
using Status = SessionTable::Status;

class HostSessionTable : public ::testing::Test {
 protected:
  WorkerPool pool_{1};
  ManualTimeSource clock_;
  SessionTable table_{pool_, clock_, {60s, 600s, 3}};
};

TEST_F(HostSessionTable, NewSessionExpiresAfterTheShortTimeOutUnlessItComesBack) {
  auto first = table_.Create();
  auto second = table_.Create();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->Id(), second->Id());
  EXPECT_EQ(first->Id().size(), 32u);
  table_.Release(*first);
  table_.Release(*second);

  clock_.Advance(59s);
  EXPECT_TRUE(table_.TakeExpired().empty());
  // The second session's second request: from now on the 10-minute time-out.
  auto found = table_.Acquire(second->Id());
  ASSERT_EQ(found.status, Status::Live);
  second->MarkAccess();
  table_.Release(*second);

  clock_.Advance(1s);
  auto expired = table_.TakeExpired();
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0]->Id(), first->Id());
  EXPECT_EQ(table_.Acquire(first->Id()).status, Status::Expired);
  EXPECT_EQ(table_.Acquire("0123456789abcdef0123456789abcdef").status, Status::Invalid);

  clock_.Advance(598s);  // 599 s after its last access
  EXPECT_EQ(table_.Acquire(second->Id()).status, Status::Live);
  second->MarkAccess();
  table_.Release(*second);
  clock_.Advance(599s);
  EXPECT_TRUE(table_.TakeExpired().empty()) << "the time-out counts from the last access";
  clock_.Advance(1s);
  EXPECT_EQ(table_.Acquire(second->Id()).status, Status::Expired)
      << "past its time-out but not yet swept: expired all the same";
  EXPECT_EQ(table_.TakeExpired().size(), 1u);
  EXPECT_EQ(table_.Size(), 0u);
}

TEST_F(HostSessionTable, ASessionHeldByARequestNeverExpires) {
  auto s = table_.Create();  // held by its first request
  clock_.Advance(3600s);
  EXPECT_TRUE(table_.TakeExpired().empty());
  EXPECT_EQ(table_.Acquire(s->Id()).status, Status::Live) << "a second request queues behind";
  table_.Release(*s);
  EXPECT_TRUE(table_.TakeExpired().empty());
  table_.Release(*s);
  EXPECT_EQ(table_.TakeExpired().size(), 1u);
}

TEST_F(HostSessionTable, FullTableRefusesNewSessionsAndRemoveMakesRoom) {
  auto a = table_.Create();
  auto b = table_.Create();
  auto c = table_.Create();
  EXPECT_EQ(table_.Create(), nullptr);
  table_.Remove(b->Id());
  EXPECT_EQ(table_.Acquire(b->Id()).status, Status::Invalid);
  EXPECT_NE(table_.Create(), nullptr);
  EXPECT_EQ(table_.TakeAll().size(), 3u);
  EXPECT_EQ(table_.Size(), 0u);
}

// A flood of first requests without a cookie makes only new sessions: past their
// share the oldest idle one goes, never a session that is in use, and a new browser
// is never refused.
TEST(HostSessionTableRoom, NewSessionsHaveTheirOwnShareAndTheOldestGoes) {
  WorkerPool pool{1};
  ManualTimeSource clock;
  SessionTable table{pool, clock, {60s, 600s, 100, 3, 100}};
  auto browser = table.Create("10.0.0.1");
  table.Release(*browser);
  ASSERT_EQ(table.Acquire(browser->Id()).status, Status::Live);  // its second request
  table.Release(*browser);
  std::vector<std::shared_ptr<HostSession>> flood;
  for (int i = 0; i < 10; ++i) {
    flood.push_back(table.Create("10.0.0.66"));
    ASSERT_NE(flood.back(), nullptr);
    table.Release(*flood.back());
  }
  EXPECT_EQ(table.Size(), 4u) << "the live session and the three newest new ones";
  EXPECT_EQ(table.Acquire(flood[0]->Id()).status, Status::Expired);
  EXPECT_EQ(table.Acquire(browser->Id()).status, Status::Live);
  table.Release(*browser);
  // A new session still held by its first request is not dropped.
  auto held = table.Create("10.0.0.2");
  for (int i = 0; i < 5; ++i) table.Release(*table.Create("10.0.0.66"));
  EXPECT_EQ(table.Acquire(held->Id()).status, Status::Live);
}

TEST(HostSessionTableRoom, OneAddressEndsItsOwnLeastRecentlyUsedSession) {
  WorkerPool pool{1};
  ManualTimeSource clock;
  SessionTable table{pool, clock, {60s, 600s, 100, 100, 3}};
  std::vector<std::shared_ptr<HostSession>> mine;
  for (int i = 0; i < 3; ++i) {
    mine.push_back(table.Create("10.0.0.7"));
    table.Release(*mine.back());
  }
  auto other = table.Create("10.0.0.8");
  table.Release(*other);
  // The first becomes the most recently used; the second is now the least.
  ASSERT_EQ(table.Acquire(mine[0]->Id()).status, Status::Live);
  table.Release(*mine[0]);
  auto fourth = table.Create("10.0.0.7");
  ASSERT_NE(fourth, nullptr);
  EXPECT_EQ(table.Acquire(mine[1]->Id()).status, Status::Expired);
  EXPECT_EQ(table.Acquire(mine[0]->Id()).status, Status::Live);
  EXPECT_EQ(table.Acquire(other->Id()).status, Status::Live) << "another address is untouched";
  EXPECT_EQ(table.Size(), 4u);
}

TEST(HostSessionTableRoom, AFullTableEndsASessionOfTheAddressHoldingTheMost) {
  WorkerPool pool{1};
  ManualTimeSource clock;
  SessionTable table{pool, clock, {60s, 600s, 5, 100, 100}};
  std::vector<std::shared_ptr<HostSession>> heavy;
  for (int i = 0; i < 4; ++i) {
    heavy.push_back(table.Create("10.0.0.9"));
    table.Release(*heavy.back());
    ASSERT_EQ(table.Acquire(heavy.back()->Id()).status, Status::Live);
    table.Release(*heavy.back());
  }
  auto light = table.Create("10.0.0.10");
  table.Release(*light);
  auto newcomer = table.Create("10.0.0.11");
  ASSERT_NE(newcomer, nullptr);
  EXPECT_EQ(table.Size(), 5u);
  EXPECT_EQ(table.Acquire(heavy[0]->Id()).status, Status::Expired);
  EXPECT_EQ(table.Acquire(light->Id()).status, Status::Live);
}

}  // namespace
}  // namespace appweb::host
