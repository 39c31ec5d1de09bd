// The server backend against CTest's throwaway PostgreSQL cluster (APPWEB_PG_STATE,
// written by scripts/pg-cluster.sh): the connection cap and its bounded wait, the reset
// of a connection given back, the engine's read-only default, the cursor's window and
// count on a real server, and the cancel that raising a session's interrupt sends.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "db/DbError.h"
#include "db/SessionAgent.h"
#include "db/postgres/PgConnection.h"
#include "db/postgres/PgPool.h"

namespace appweb::db::postgres {
namespace {

std::map<std::string, std::string> ClusterState() {
  std::map<std::string, std::string> state;
  const char* path = std::getenv("APPWEB_PG_STATE");
  if (path == nullptr) return state;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    state[line.substr(0, eq)] = value;
  }
  return state;
}

class PgPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = ClusterState();
    if (state_.empty()) GTEST_SKIP() << "needs CTest's PostgreSQL cluster (APPWEB_PG_STATE)";
    setenv("PGPASSFILE", state_["PGPASSFILE"].c_str(), 1);
  }

  PoolSettings Settings(int maxConnections, int waitMs) {
    PoolSettings s;
    s.connInfo = state_["PG_URI"];
    s.maxConnections = maxConnections;
    s.waitMs = waitMs;
    return s;
  }

  static std::string One(PGconn* conn, const char* sql) {
    ResultPtr r(PQexec(conn, sql));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(conn);
    return PQntuples(r.get()) > 0 ? PQgetvalue(r.get(), 0, 0) : "";
  }

  std::map<std::string, std::string> state_;
};

TEST_F(PgPoolTest, PastTheCapARequestWaitsABoundedTimeThenIsBusy) {
  PgPool pool(Settings(1, 300));
  auto held = std::make_unique<PgPool::Lease>(pool.Acquire());
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(pool.Acquire(), DbBusy);
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::milliseconds(280));
  EXPECT_LT(waited, std::chrono::seconds(3));

  // A connection given back within the wait goes to the one waiting.
  std::thread giver([&held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    held.reset();
  });
  PgPool::Lease again = pool.Acquire();  // would throw DbBusy if the give-back were lost
  giver.join();
  EXPECT_NE(again.Get(), nullptr);
  EXPECT_EQ(pool.OpenCount(), 1);
}

TEST_F(PgPoolTest, AConnectionGivenBackCarriesNoStateAndIsReadOnly) {
  PgPool pool(Settings(1, 1000));
  {
    PgPool::Lease lease = pool.Acquire();
    PGconn* conn = lease.Get();
    ResultPtr(PQexec(conn, "SET work_mem = '1234kB'"));
    One(conn, "SELECT pg_advisory_lock(42)::text");
    ResultPtr(PQexec(conn, "BEGIN"));
    // The engine refuses writes whatever the text: read-only is the connection's default.
    ResultPtr r(PQexec(conn, "CREATE TEMP TABLE t (a int)"));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_FATAL_ERROR);
    EXPECT_NE(std::string(PQerrorMessage(conn)).find("read-only transaction"), std::string::npos);
  }  // given back without MarkClean: rolled back and reset
  PgPool::Lease lease = pool.Acquire();
  ASSERT_TRUE(lease.Reused());
  PGconn* conn = lease.Get();
  EXPECT_EQ(PQtransactionStatus(conn), PQTRANS_IDLE);
  EXPECT_EQ(One(conn, "SHOW work_mem"), "4MB");
  EXPECT_EQ(One(conn, "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND pid = "
                      "pg_backend_pid()"),
            "0");
  EXPECT_EQ(One(conn, "SHOW default_transaction_read_only"), "on");
}

TEST_F(PgPoolTest, TheCursorKeepsOnlyItsWindowAndCountsTheRest) {
  DbSettings settings;
  settings.databasePath = state_["PG_URI"];
  ASSERT_EQ(PrepareDatabase(settings), "");
  TSessionAgent agent("/nowhere/", settings);
  Query* q = agent.NewQuery("SELECT OrderID, CustomerID FROM orders ORDER BY 1");
  q->SetWindow(825, 20);
  q->Open();
  EXPECT_EQ(q->RecordCount(), 830);
  q->MoveBy(825);
  EXPECT_EQ(q->Fields(0).AsInteger(), 11073);
  int rows = 0;
  while (!q->Eof()) {
    ++rows;
    q->Next();
  }
  EXPECT_EQ(rows, 5);
  agent.FreeQuery(q);

  // A read outside the window runs the query again for the rows it needs.
  q = agent.NewQuery("SELECT OrderID FROM Orders ORDER BY 1");
  q->SetWindow(0, 2);
  q->Open();
  q->MoveBy(500);
  EXPECT_EQ(q->Fields(0).AsInteger(), 10748);
  q->Next();
  EXPECT_EQ(q->Fields(0).AsInteger(), 10749);
  agent.FreeQuery(q);

  // Without a window: a result of more than one batch is read whole all the same.
  q = agent.NewQuery("SELECT OrderID, ProductID FROM [Order Details] ORDER BY 1, 2");
  q->Open();
  EXPECT_EQ(q->RecordCount(), 2155);
  q->MoveBy(2154);
  EXPECT_EQ(q->Fields(0).AsInteger(), 11077);
  EXPECT_EQ(q->Fields(1).AsInteger(), 77);
  agent.FreeQuery(q);
}

TEST_F(PgPoolTest, RaisingTheInterruptSendsTheCancelFromTheRaisingThread) {
  PgPool pool(Settings(1, 1000));
  const auto interrupt = std::make_shared<StatementInterrupt>();
  PgPool::Lease lease = pool.Acquire();
  lease.CancelOn(interrupt);
  // The waiting side is not told of the switch: only the cancel the raise sends can stop
  // the statement before its 20 s.
  ExecLimits limits;
  limits.deadline = Clock::now() + std::chrono::seconds(60);
  std::string message;
  Clock::time_point stopped;
  std::thread runner([&] {
    try {
      ExecPipeline(lease.Get(), {"SELECT pg_sleep(20)"}, limits);
    } catch (const DbError& e) {
      message = e.what();
    }
    stopped = Clock::now();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto raised = Clock::now();
  interrupt->Raise();
  runner.join();
  EXPECT_FALSE(message.empty());
  EXPECT_LT(stopped - raised, std::chrono::seconds(2));
  // A lease that saw a raise closes its connection instead of giving it back.
  lease = PgPool::Lease();
  EXPECT_EQ(pool.OpenCount(), 0);
  interrupt->Raise();  // after the lease: nothing to cancel, no harm
}

TEST_F(PgPoolTest, AnInterruptedQueryFailsAsCancelledAndTheSessionGoesOn) {
  DbSettings settings;
  settings.databasePath = state_["PG_URI"];
  ASSERT_EQ(PrepareDatabase(settings), "");
  TSessionAgent agent("/nowhere/", settings);
  const std::shared_ptr<StatementInterrupt> interrupt = agent.Interrupter();
  const auto countOrders = [&agent] {
    Query* q = agent.NewQuery("SELECT COUNT(*) AS n FROM orders");
    q->Open();
    EXPECT_EQ(q->Fields(0).AsInteger(), 830);
    agent.FreeQuery(q);
  };
  countOrders();  // connected, so that the long statement surely runs when raised
  Query* q = agent.NewQuery("SELECT COUNT(*) FROM orders a, orders b, orders c");
  std::string message;
  std::thread runner([&] {
    try {
      q->Open();
    } catch (const DbError& e) {
      message = e.what();
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  interrupt->Raise();
  runner.join();
  agent.FreeQuery(q);
  EXPECT_EQ(message, kQueryCancelled);
  // The connection of the cancelled statement was closed; the next query has a new one.
  interrupt->Clear();
  countOrders();
}

TEST(PgConnInfo, APasswordInTheTextIsNoticed) {
  EXPECT_TRUE(ConnInfoHasPassword("postgresql://u:secret@h/db"));
  EXPECT_TRUE(ConnInfoHasPassword("host=h password=secret dbname=db"));
  EXPECT_FALSE(ConnInfoHasPassword("postgresql://u@h/db"));
  EXPECT_FALSE(ConnInfoHasPassword("host=h dbname=db"));
  EXPECT_TRUE(IsServerDataSource("postgresql://u@h/db"));
  EXPECT_TRUE(IsServerDataSource("POSTGRES://h/db"));
  EXPECT_TRUE(IsServerDataSource("host=h dbname=db"));
  EXPECT_FALSE(IsServerDataSource("/srv/data/Northwind.db"));
  EXPECT_FALSE(IsServerDataSource("Northwind=old.db"));
}

}  // namespace
}  // namespace appweb::db::postgres
