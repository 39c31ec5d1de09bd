// What bounds a statement besides the read-only guard: the interrupt that another
// thread raises, the temporary disk of sorts and grouping, and the time limit deep
// inside a sort that spills to disk, where the progress handler is not called.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "DbTestSupport.h"
#include "db/Connection.h"
#include "db/DbError.h"

namespace appweb::db {
namespace {

using testing::CopyNorthwind;
using testing::ScratchDir;
using Clock = std::chrono::steady_clock;

// 2155 cubed rows: hours of work without a limit.
constexpr const char* kRunaway =
    "SELECT count(*) FROM [Order Details] a, [Order Details] b, [Order Details] c";
// A sort of 4.6 million rows of 2 KB each: about 9 GB of temporary files.
constexpr const char* kWideSort =
    "SELECT a.OrderID, String(2000, 'x') & b.ProductID AS w "
    "FROM [Order Details] a, [Order Details] b ORDER BY w";

std::string OpenError(Connection& connection, const std::string& sql) {
  auto q = connection.NewQuery(sql);
  try {
    q->Open();
  } catch (const DbError& e) {
    return e.what();
  }
  return "";
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(DbBudget, InterruptFromAnotherThreadStopsTheRunningStatementAtOnce) {
  ScratchDir dir;
  auto connection = MakeSqliteConnection(CopyNorthwind(dir), DbSettings{});
  const std::shared_ptr<StatementInterrupt> interrupt = connection->Interrupter();
  std::thread raiser([interrupt] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    interrupt->Raise();
  });
  const auto start = Clock::now();
  const std::string message = OpenError(*connection, kRunaway);
  const double seconds = SecondsSince(start);
  raiser.join();
  EXPECT_EQ(message, kQueryCancelled);
  EXPECT_LT(seconds, 2.0);

  // Raised stays raised: a statement that starts before the session's next piece of
  // work clears it is stopped too, so a raise just before a statement is never lost.
  EXPECT_EQ(OpenError(*connection, "SELECT count(*) FROM Orders"), kQueryCancelled);
  interrupt->Clear();
  auto q = connection->NewQuery("SELECT count(*) FROM Orders");
  q->Open();
  EXPECT_EQ(q->Fields(0).AsInteger(), 830);
}

TEST(DbBudget, InterruptRunsTheBackendsHookAndOutlivesTheConnection) {
  std::shared_ptr<StatementInterrupt> interrupt;
  int hookRuns = 0;
  {
    ScratchDir dir;
    auto connection = MakeSqliteConnection(CopyNorthwind(dir), DbSettings{});
    interrupt = connection->Interrupter();
    interrupt->SetHook([&hookRuns] { ++hookRuns; });
    interrupt->Raise();
    interrupt->SetHook(nullptr);
  }
  interrupt->Raise();  // the connection is gone: nothing to stop, nothing harmed
  EXPECT_EQ(hookRuns, 1);
  EXPECT_TRUE(interrupt->Raised());
}

TEST(DbBudget, TemporaryDiskOfOneConnectionIsBounded) {
  ScratchDir dir;
  DbSettings settings;
  settings.queryTempLimitBytes = 8 << 20;
  auto connection = MakeSqliteConnection(CopyNorthwind(dir), settings);
  for (int round = 0; round < 3; ++round) {
    const auto start = Clock::now();
    EXPECT_EQ(OpenError(*connection, kWideSort),
              "The query was stopped: it needed more than 8 MiB of temporary disk space (for "
              "sorting or grouping), the most one query may use.");
    EXPECT_LT(SecondsSince(start), 5.0);
  }
  // The files of the stopped sorts are closed and no longer counted: a sort that
  // spills a few MiB still runs.
  auto q = connection->NewQuery(
      "SELECT a.OrderID, String(20, 'y') & b.CustomerID AS w FROM [Order Details] a, "
      "Customers b ORDER BY w DESC");
  q->Open();
  EXPECT_EQ(q->RecordCount(), 2155 * 91);
}

// Temporary files the process holds open: unnamed from the start, so shown as deleted.
int OpenTemporaryFiles() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (!ec && target.ends_with("(deleted)")) ++count;
  }
  return count;
}

TEST(DbBudget, SortThatSpillsToDiskStopsWithinASecondOfItsTimeLimit) {
  ScratchDir dir;
  DbSettings settings;
  settings.queryTimeLimitMs = 1500;
  settings.queryTempLimitBytes = 64LL << 30;
  auto connection = MakeSqliteConnection(CopyNorthwind(dir), settings);
  const int before = OpenTemporaryFiles();
  const auto start = Clock::now();
  EXPECT_EQ(OpenError(*connection, kWideSort),
            "The query was stopped after its time limit of 1500 ms.");
  EXPECT_LT(SecondsSince(start), 2.5);
  // Its hundreds of MB of sort runs are given back off the statement's thread, but
  // given back: no descriptor is left behind.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (OpenTemporaryFiles() > before && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(OpenTemporaryFiles(), before);
}

}  // namespace
}  // namespace appweb::db
