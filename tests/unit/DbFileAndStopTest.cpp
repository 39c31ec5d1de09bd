// The connection under two faults: its database file removed or replaced while it is
// open (it must read the file at its path, not the one it still holds open), and the
// host's shutdown flag (a running statement stops, no new one starts).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "DbTestSupport.h"
#include "db/DbError.h"
#include "db/SessionAgent.h"

namespace appweb::db {
namespace {

using testing::CopyNorthwind;
using testing::MakeDatabase;
using testing::ScratchDir;

std::string CompanyOfAlfki(TSessionAgent& agent) {
  Query* q = agent.NewQuery("SELECT CompanyName FROM Customers WHERE CustomerID='ALFKI'");
  q->Open();
  std::string name = q->Fields(0).AsString();
  agent.FreeQuery(q);
  return name;
}

std::string ErrorOf(TSessionAgent& agent, const std::string& sql) {
  Query* q = agent.NewQuery(sql);
  try {
    q->Open();
  } catch (const DbError& e) {
    agent.FreeQuery(q);
    return e.what();
  }
  agent.FreeQuery(q);
  return "no error";
}

TEST(DbFileUnderAnOpenConnection, RemovedIsMissingAndReplacedIsRead) {
  ScratchDir dir;
  CopyNorthwind(dir, kDatabaseFileName);
  const std::string file = dir.File(kDatabaseFileName);
  TSessionAgent agent(dir.Path().string() + "/", DbSettings{});
  ASSERT_EQ(CompanyOfAlfki(agent), "Alfreds Futterkiste");

  std::filesystem::remove(file);
  EXPECT_NE(ErrorOf(agent, "SELECT * FROM Customers").find("is missing"), std::string::npos);
  EXPECT_FALSE(agent.Connected());

  // Another database at the same path: the open session reads it.
  MakeDatabase(file,
               "CREATE TABLE Customers (CustomerID TEXT, CompanyName TEXT);"
               "INSERT INTO Customers VALUES ('ALFKI', 'Replaced')");
  EXPECT_EQ(CompanyOfAlfki(agent), "Replaced");

  std::filesystem::remove(file);
  CopyNorthwind(dir, kDatabaseFileName);
  EXPECT_EQ(CompanyOfAlfki(agent), "Alfreds Futterkiste");
}

TEST(DbShutdownFlag, StopsTheRunningStatementAndRefusesTheNext) {
  ScratchDir dir;
  CopyNorthwind(dir, kDatabaseFileName);
  auto stopping = std::make_shared<std::atomic<bool>>(false);
  DbSettings settings;
  settings.stopping = stopping;
  TSessionAgent agent(dir.Path().string() + "/", settings);
  ASSERT_EQ(CompanyOfAlfki(agent), "Alfreds Futterkiste");

  std::thread stopper([stopping] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stopping->store(true);
  });
  const auto start = std::chrono::steady_clock::now();
  const std::string message =
      ErrorOf(agent, "SELECT COUNT(*) FROM [Order Details] a, [Order Details] b, [Order Details] c");
  const auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  EXPECT_EQ(message, "The query was stopped: the server is shutting down.");
  // Well before the 30 s time limit: the flag, not the limit, stopped it.
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(ErrorOf(agent, "SELECT CompanyName FROM Customers"),
            "The query was stopped: the server is shutting down.");
}

}  // namespace
}  // namespace appweb::db
