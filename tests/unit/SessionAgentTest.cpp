// The session agent's life: the connection opens at the first query and stays open, a
// failed open is tried again by the next query, queries stay with the agent, FillList
// fills a list from the first column, and CurrentAgent follows AgentScope.
#include "db/SessionAgent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "DbTestSupport.h"
#include "db/DbError.h"

namespace appweb::db {
namespace {

using testing::CopyNorthwind;
using testing::ScratchDir;

// An agent whose executable folder is a scratch folder holding a Northwind copy.
class SessionAgentTest : public ::testing::Test {
 protected:
  SessionAgentTest() {
    CopyNorthwind(dir_, kDatabaseFileName);
    agent_ = std::make_unique<TSessionAgent>(dir_.Path().string() + "/", DbSettings{});
  }

  ScratchDir dir_;
  std::unique_ptr<TSessionAgent> agent_;
};

TEST_F(SessionAgentTest, ConnectionOpensAtTheFirstQueryAndStaysOpen) {
  EXPECT_EQ(agent_->ConnectionString(), "Data Source=" + dir_.Path().string() + "/Northwind.db;");
  EXPECT_FALSE(agent_->Connected());
  EXPECT_EQ(agent_->QueryCount(), 0u);

  Query* q = agent_->NewQuery("SELECT COUNT(*) AS TotalCount FROM Customers");
  EXPECT_TRUE(agent_->Connected());
  EXPECT_FALSE(q->Active());
  q->Open();
  EXPECT_EQ(q->FieldByName("TotalCount").AsInteger(), 91);
  agent_->FreeQuery(q);
  EXPECT_EQ(q, nullptr);
  EXPECT_TRUE(agent_->Connected());

  // Another session has a connection of its own.
  TSessionAgent other(dir_.Path().string() + "/", DbSettings{});
  EXPECT_FALSE(other.Connected());
  other.NewQuery("SELECT 1");
  EXPECT_TRUE(other.Connected());
}

TEST_F(SessionAgentTest, FreeQueryReleasesTheQuery) {
  Query* q = agent_->NewQuery("SELECT * FROM Orders");
  Query* other = agent_->NewQuery("SELECT * FROM Customers");
  q->Open();
  EXPECT_EQ(q->RecordCount(), 830);
  agent_->FreeQuery(q);
  EXPECT_EQ(q, nullptr);
  EXPECT_EQ(agent_->QueryCount(), 1u);
  // The query still held is untouched.
  other->Open();
  EXPECT_EQ(other->RecordCount(), 91);
  agent_->FreeQuery(other);
  EXPECT_EQ(agent_->QueryCount(), 0u);
}

// A long session makes queries on every request: those handed back do not pile up.
TEST_F(SessionAgentTest, HandedBackQueriesDoNotPileUp) {
  std::vector<std::string> list;
  agent_->FillList("SELECT Country FROM Customers", list);
  for (int n = 0; n < 3; ++n) {
    Query* count = agent_->NewQuery("SELECT COUNT(*) AS TotalCount FROM Orders");
    count->Open();
    agent_->FreeQuery(count);
    Query* data = agent_->NewQuery("SELECT * FROM Orders ORDER BY 1");
    data->Open();
    agent_->FreeQuery(data);
  }
  EXPECT_EQ(agent_->QueryCount(), 0u);
}

TEST_F(SessionAgentTest, FillList) {
  struct Case {
    const char* sql;
    bool answer;
    std::vector<std::string> list;
  };
  const Case cases[] = {
      {"SELECT CustomerID FROM Customers WHERE Country = 'Norway' OR Country = 'Poland' "
       "ORDER BY 1",
       true,
       {"SANTG", "WOLZA"}},
      // a null in the first column gives an empty entry
      {"SELECT Region, CustomerID FROM Customers WHERE CustomerID IN ('OLDWO', 'ALFKI') "
       "ORDER BY CustomerID",
       true,
       {"", "AK"}},
      {"SELECT Country FROM Customers WHERE Country = 'Atlantis'", false, {}},
      // dates and yes/no read as their texts
      {"SELECT OrderDate FROM Orders WHERE OrderID = 10248", true, {"1996-07-04"}},
      {"SELECT Discontinued FROM Products WHERE ProductID IN (1, 5) ORDER BY ProductID",
       true,
       {"False", "True"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sql);
    std::vector<std::string> list = {"left over"};
    EXPECT_EQ(agent_->FillList(k.sql, list), k.answer);
    EXPECT_EQ(list, k.list);
  }
}

TEST_F(SessionAgentTest, FillListClearsTheListEvenWhenTheQueryFails) {
  std::vector<std::string> list = {"left over"};
  EXPECT_THROW(agent_->FillList("SELECT Nothing FROM Nowhere", list), DbError);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(agent_->QueryCount(), 0u);
}

TEST(SessionAgent, MissingFileIsTriedAgainUntilItIsThere) {
  ScratchDir dir;
  TSessionAgent agent(dir.Path().string() + "/", DbSettings{});
  // Making a query does not fail; opening it does, and the connection stays closed.
  Query* q = agent.NewQuery("SELECT COUNT(*) FROM Customers");
  EXPECT_FALSE(agent.Connected());
  try {
    q->Open();
    FAIL() << "opened a missing database";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("is missing"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(q->Active());
  EXPECT_FALSE(agent.Connected());
  EXPECT_FALSE(std::filesystem::exists(dir.File(kDatabaseFileName)));

  // The file is restored: the next query connects.
  CopyNorthwind(dir, kDatabaseFileName);
  Query* again = agent.NewQuery("SELECT COUNT(*) FROM Customers");
  EXPECT_TRUE(agent.Connected());
  again->Open();
  EXPECT_EQ(again->Fields(0).AsInteger(), 91);
  // And the query that failed opens now too.
  q->Open();
  EXPECT_EQ(q->Fields(0).AsInteger(), 91);
}

TEST(SessionAgent, DatabaseSettingPointsElsewhere) {
  ScratchDir dir;
  DbSettings settings;
  settings.databasePath = CopyNorthwind(dir, "Elsewhere.db");
  TSessionAgent agent("/no/such/folder/", settings);
  EXPECT_EQ(agent.ConnectionString(), "Data Source=" + settings.databasePath + ";");
  std::vector<std::string> list;
  EXPECT_TRUE(agent.FillList("SELECT ShipperID FROM Shippers", list));
  EXPECT_EQ(list.size(), 3u);
}

TEST(SessionAgent, CurrentAgentFollowsTheScope) {
  ScratchDir dir;
  TSessionAgent first(dir.Path().string() + "/", DbSettings{});
  TSessionAgent second(dir.Path().string() + "/", DbSettings{});
  EXPECT_FALSE(HasCurrentAgent());
  {
    AgentScope outer(&first);
    EXPECT_EQ(&CurrentAgent(), &first);
    {
      AgentScope inner(&second);
      EXPECT_EQ(&CurrentAgent(), &second);
    }
    EXPECT_EQ(&CurrentAgent(), &first);
  }
  EXPECT_FALSE(HasCurrentAgent());
  EXPECT_THROW(CurrentAgent(), std::logic_error);
  AgentScope none(nullptr);
  EXPECT_THROW(CurrentAgent(), std::logic_error);
}

// Sessions are served in parallel: each agent with its own connection on its own
// thread, and the current agent is the calling thread's own.
TEST(SessionAgent, AgentsOfDifferentSessionsRunAtOnce) {
  ScratchDir dir;
  CopyNorthwind(dir, kDatabaseFileName);
  TSessionAgent mainAgent(dir.Path().string() + "/", DbSettings{});
  AgentScope mainScope(&mainAgent);
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&dir, &good, &mainAgent] {
      if (HasCurrentAgent()) return;
      TSessionAgent agent(dir.Path().string() + "/", DbSettings{});
      AgentScope scope(&agent);
      for (int n = 0; n < 20; ++n) {
        Query* count = CurrentAgent().NewQuery("SELECT COUNT(*) AS TotalCount FROM orders");
        count->Open();
        const bool countRight = count->Fields(0).AsInteger() == 830;
        CurrentAgent().FreeQuery(count);
        Query* page = CurrentAgent().NewQuery("SELECT OrderID FROM Orders ORDER BY OrderID");
        page->SetWindow(800, 20);
        page->Open();
        page->MoveBy(800);
        const bool pageRight = page->Fields(0).AsInteger() == 11048;
        CurrentAgent().FreeQuery(page);
        if (countRight && pageRight && &CurrentAgent() == &agent && &agent != &mainAgent) ++good;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(good.load(), 4 * 20);
  EXPECT_EQ(&CurrentAgent(), &mainAgent);
}

}  // namespace
}  // namespace appweb::db
