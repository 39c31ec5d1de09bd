// Big results at the cost of the page: the pages a service answers with the paging
// plan and the process-wide result cache are the pages it answers by stepping the
// whole result, byte for byte, for the shapes whose row count differs from the count
// (DISTINCT, GROUP BY, TOP, UNION, a GROUP BY inside the WHERE text), for joins and for
// ties of the order; and the cache answers only for the data as they are now, never
// for a statement that reads the clock or random numbers or that was stopped, and
// within its memory budget.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DbTestSupport.h"
#include "db/DbError.h"
#include "db/ResultCache.h"
#include "db/SessionAgent.h"
#include "services/Paging.h"
#include "services/QueryPage.h"

namespace appweb::db {
namespace {

using services::TPageInputs;
using services::TPageRequest;
using testing::MakeDatabase;
using testing::ScratchDir;

constexpr std::size_t kBudget = 64u << 20;

DbSettings CachedSettings(const std::string& file, std::size_t budget = kBudget) {
  DbSettings settings{.databasePath = file};
  settings.results = MakeSqliteResultCache(file, budget);
  return settings;
}

// The page as the protocol built it before any plan: the count, then the data query
// stepped whole (no count handed to it), on an agent without the cache.
std::string SteppedPage(TSessionAgent& agent, const TPageInputs& in, TPageRequest request) {
  std::int64_t total = 0;
  {
    TQueryLease<TSessionAgent> count(agent, services::CountSQL(in));
    count->Open();
    total = count->FieldByName("TotalCount").AsInteger();
  }
  const std::int64_t offset = services::PageOffset(request.page, request.size);
  services::JsonValue page;
  if (offset > total) {
    page = services::EmptyPage();
  } else {
    const std::int64_t first = std::max<std::int64_t>(offset, 0);
    TQueryLease<TSessionAgent> data(agent, services::DataSQL(in));
    data->SetWindow(first, std::max<std::int32_t>(request.size, 0));
    data->Open();
    page = services::QueryPageToJSON(*data, in.foots, static_cast<std::int32_t>(first), request.size);
  }
  services::AddPageTail(page, in.title, total, request.page);
  std::string text;
  page.WriteTo(text);
  return text;
}

// The page as the service answers it now: from the cache when the same page is kept
// there, else by the paging plan.
std::string PlannedPage(TSessionAgent& agent, const TPageInputs& in, TPageRequest request) {
  AgentScope scope(&agent);
  services::THttpReply reply;
  services::AnswerPage(in, request, reply);
  return reply.body;
}

// Pages worth comparing for a result of `rows` rows: the first, the second, one in the
// middle, the last, the one after it, and a negative one.
std::vector<TPageRequest> PagesOf(std::int64_t rows, std::int32_t size) {
  const auto last = static_cast<std::int32_t>(std::max<std::int64_t>(1, (rows + size - 1) / size));
  return {{1, size}, {2, size}, {last / 2 + 1, size}, {last, size}, {last + 1, size}, {-1, size}};
}

class PlannedPages : public ::testing::Test {
 protected:
  TSessionAgent stepped_{"/unused/", DbSettings{.databasePath = APPWEB_TEST_DB}};
  DbSettings settings_ = CachedSettings(APPWEB_TEST_DB);
  TSessionAgent planned_{"/unused/", settings_};
};

// What the cache knows of a page's data query, once its ordered keys are there or the
// background has noted that it makes none (10 s at most).
std::shared_ptr<const ResultFacts> FactsWithKeys(ResultCache& cache, const TPageInputs& in) {
  const std::string key = ResultCache::QueryKey(services::DataSQL(in));
  std::shared_ptr<const ResultFacts> facts;
  for (int i = 0; i < 200; ++i) {
    facts = cache.Find(key, cache.Version());
    if (facts && facts->keyWidth != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return facts;
}

TEST_F(PlannedPages, TheKeysOfABigResultAreMadeInTheBackgroundAfterItsFirstPage) {
  const TPageInputs in{.table = "[Order Details]", .columns = "*", .orderBy = "Quantity DESC"};
  EXPECT_EQ(PlannedPage(planned_, in, {1, 20}), SteppedPage(stepped_, in, {1, 20}));
  const auto facts = FactsWithKeys(*settings_.results, in);
  ASSERT_NE(facts, nullptr);
  EXPECT_EQ(facts->keys.size(), 2155u);
  for (const std::int32_t page : {60, 100, 108, 109}) {
    EXPECT_EQ(PlannedPage(planned_, in, {page, 20}), SteppedPage(stepped_, in, {page, 20}));
  }
}

// A join's rows are named by the tuple of its tables' rowids, an outer join's missing
// row by a null; its deep pages are then read row by row by those tuples.
TEST_F(PlannedPages, TheKeysOfABigJoinNameItsRowsByEveryTablesRowid) {
  const struct {
    TPageInputs in;
    int tables;
  } joins[] = {
      // Ties in every page: up to 25 lines of one order share a CustomerID.
      {{.table = "Orders o INNER JOIN [Order Details] d ON o.OrderID = d.OrderID",
        .columns = "o.OrderID, o.CustomerID, d.ProductID, d.Quantity", .orderBy = "o.CustomerID"}, 2},
      // Two lines in three find no order (null keys), and 77 products make ties alike.
      {{.table = "[Order Details] d LEFT JOIN Orders o ON o.OrderID = d.OrderID AND o.ShipVia = 1",
        .columns = "d.OrderID, d.ProductID, o.ShipName", .orderBy = "d.ProductID"}, 2},
      // Three tables, one of them twice, ordered by a column of the last one.
      {{.table = "(Orders o INNER JOIN [Order Details] d ON o.OrderID = d.OrderID) INNER JOIN "
                 "Orders o2 ON o2.OrderID = d.OrderID",
        .columns = "*", .orderBy = "o2.ShipCountry DESC"}, 3},
  };
  for (const auto& [in, tables] : joins) {
    EXPECT_EQ(PlannedPage(planned_, in, {1, 20}), SteppedPage(stepped_, in, {1, 20}));
    const auto facts = FactsWithKeys(*settings_.results, in);
    ASSERT_NE(facts, nullptr) << services::DataSQL(in);
    EXPECT_EQ(facts->keyWidth, tables) << services::DataSQL(in);
    EXPECT_EQ(facts->keys.size(), 2155u * static_cast<std::size_t>(tables)) << services::DataSQL(in);
    for (const std::int32_t page : {51, 52, 77, 107, 108, 109, 60}) {
      EXPECT_EQ(PlannedPage(planned_, in, {page, 20}), SteppedPage(stepped_, in, {page, 20}))
          << services::DataSQL(in) << " page " << page;
    }
  }
}

// A deep page of a join that must be sorted, asked before the background made its keys,
// more than 1,000 rows from either end: the request reads them itself (the sort of the
// keys alone) and keeps them.
TEST_F(PlannedPages, ADeepPageOfASortedJoinReadsItsKeysInTheRequest) {
  const TPageInputs in{.table = "Orders o INNER JOIN [Order Details] d ON o.OrderID = d.OrderID",
                       .columns = "d.OrderID, d.ProductID, o.ShipCity", .orderBy = "o.ShipCity"};
  for (const std::int32_t page : {52, 53, 3, 108}) {
    EXPECT_EQ(PlannedPage(planned_, in, {page, 20}), SteppedPage(stepped_, in, {page, 20})) << page;
  }
  ResultCache& cache = *settings_.results;
  const auto facts = cache.Find(ResultCache::QueryKey(services::DataSQL(in)), cache.Version());
  ASSERT_NE(facts, nullptr);
  EXPECT_EQ(facts->keys.size(), 2 * 2155u);
}

// The keys of a result are read only when they fit their share of the budget: past it
// a deep page is read without them, alike, and the cache stays within its budget.
TEST(ResultCacheMemory, KeysTooLargeForTheBudgetAreNeitherReadNorKept) {
  constexpr std::size_t kSmallBudget = 64 * 1024;  // room for 2,048 keys; the result has 2,155
  TSessionAgent stepped{"/unused/", DbSettings{.databasePath = APPWEB_TEST_DB}};
  const DbSettings settings = CachedSettings(APPWEB_TEST_DB, kSmallBudget);
  TSessionAgent planned{"/unused/", settings};
  const TPageInputs in{.table = "[Order Details]", .columns = "*", .orderBy = "Quantity DESC"};
  for (const std::int32_t page : {1, 2, 60, 108, 109, 60}) {
    EXPECT_EQ(PlannedPage(planned, in, {page, 20}), SteppedPage(stepped, in, {page, 20})) << page;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // any background work
  ResultCache& cache = *settings.results;
  const auto facts = cache.Find(ResultCache::QueryKey(services::DataSQL(in)), cache.Version());
  ASSERT_NE(facts, nullptr);
  EXPECT_TRUE(facts->keys.empty());
  EXPECT_LE(cache.BytesHeld(), kSmallBudget);
}

TEST_F(PlannedPages, AreThePagesOfTheWholeResultByteForByte) {
  const TPageInputs cases[] = {
      {.table = "orders", .columns = "*"},
      {.table = "customers", .columns = "*", .where = " Country='Germany' AND  CompanyName LIKE '%a%'"},
      {.table = "[Order Details]", .columns = "*", .orderBy = "OrderID"},  // ties in every order
      {.table = "[Order Details]", .columns = "OrderID, Quantity", .orderBy = "2 DESC"},
      // Nulls (two lines in three find no order) and both directions in one order; the
      // last pages of these are read from the end.
      {.table = "[Order Details] d LEFT JOIN Orders o ON o.OrderID = d.OrderID AND o.ShipVia = 1",
       .columns = "d.OrderID, o.ShippedDate, d.Quantity", .orderBy = "o.ShippedDate DESC, 3"},
      {.table = "Products", .columns = "ProductName, UnitPrice", .where = "UnitPrice > 20",
       .orderBy = "CategoryID"},
      {.table = "customers", .columns = "DISTINCT Country"},
      {.table = "orders", .columns = "ShipVia, Count(*) AS n", .where = "1=1 GROUP BY ShipVia"},
      {.table = "orders", .columns = "*", .where = "1=1 GROUP BY ShipCountry"},
      {.table = "orders", .columns = "TOP 25 *", .orderBy = "Freight DESC"},
      {.table = "orders", .columns = "TOP 10 PERCENT OrderID", .orderBy = "EmployeeID"},
      {.table = "orders", .columns = "OrderID", .where = "ShipVia = 1 UNION SELECT OrderID FROM orders WHERE ShipVia = 2"},
      {.table = "orders", .columns = "Sum(Freight)", .where = "ShipVia = 3"},
      {.table = "orders o INNER JOIN customers c ON o.CustomerID = c.CustomerID",
       .columns = "o.OrderID, c.CompanyName, o.ShipCity", .orderBy = "c.Country"},
      {.table = "(orders INNER JOIN [Order Details] d ON orders.OrderID = d.OrderID) LEFT JOIN "
                "Products ON d.ProductID = Products.ProductID",
       .columns = "orders.OrderID, Products.ProductName, d.Quantity", .orderBy = "orders.CustomerID"},
      {.table = "(SELECT * FROM orders WHERE ShipVia = 2)", .columns = "*", .orderBy = "ShipCountry"},
      {.table = "sqlite_schema", .columns = "type, name", .orderBy = "type"},  // no rowid to read
      {.table = "orders", .columns = "OrderID, Freight * 2 AS twice", .orderBy = "ShipVia"},
  };
  for (const TPageInputs& in : cases) {
    const std::string first = SteppedPage(stepped_, in, {1, 7});
    const auto at = first.find("\"rowCount\":");
    ASSERT_NE(at, std::string::npos) << services::DataSQL(in) << first;
    const std::int64_t rows = std::stoll(first.substr(at + 11));
    for (const std::int32_t size : {7, 20}) {
      for (const TPageRequest request : PagesOf(rows, size)) {
        const std::string expected = SteppedPage(stepped_, in, request);
        // The first ask plans the page; the second is answered from what it left.
        EXPECT_EQ(PlannedPage(planned_, in, request), expected)
            << services::DataSQL(in) << " page " << request.page << " of " << size;
        EXPECT_EQ(PlannedPage(planned_, in, request), expected)
            << services::DataSQL(in) << " page " << request.page << " of " << size << ", again";
      }
    }
  }
}

TEST_F(PlannedPages, TiesComeInKeyOrderOnEveryPath) {
  // [Order Details] has up to 25 lines per order; by OrderID alone every page boundary
  // falls inside a tie. Both ways of reading the page give the lines in rowid order.
  const TPageInputs in{.table = "[Order Details]", .columns = "OrderID, ProductID",
                       .orderBy = "OrderID"};
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(APPWEB_TEST_DB, &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, &sqlite3_close);
  for (const std::int32_t page : {1, 2, 50, 108}) {
    std::string rows = "[";
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "SELECT OrderID, ProductID FROM \"Order Details\" ORDER BY OrderID, "
                            "rowid LIMIT 20 OFFSET " + std::to_string((page - 1) * 20);
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      if (rows.size() > 1) rows += ',';
      rows += '[';
      rows += std::to_string(sqlite3_column_int(stmt, 0));
      rows += ',';
      rows += std::to_string(sqlite3_column_int(stmt, 1));
      rows += ']';
    }
    sqlite3_finalize(stmt);
    rows += "]";
    EXPECT_NE(SteppedPage(stepped_, in, {page, 20}).find("\"rows\":" + rows), std::string::npos);
    EXPECT_NE(PlannedPage(planned_, in, {page, 20}).find("\"rows\":" + rows), std::string::npos);
  }
}

// The pages near the end of a big result, each asked first (a cache of its own, so no
// keys): read from the end, in the turned order, they are the pages of the whole result,
// ties, nulls, both directions, joins and sorts included.
TEST(PagesFromTheEnd, AreThePagesOfTheWholeResultByteForByte) {
  TSessionAgent stepped{"/unused/", DbSettings{.databasePath = APPWEB_TEST_DB}};
  const TPageInputs cases[] = {
      {.table = "[Order Details]", .columns = "OrderID, ProductID", .orderBy = "OrderID"},
      {.table = "[Order Details]", .columns = "*", .where = "Quantity > 5", .orderBy = "2 DESC"},
      // Two lines in three find no order: nulls first one way, last the other.
      {.table = "[Order Details] d LEFT JOIN Orders o ON o.OrderID = d.OrderID AND o.ShipVia = 1",
       .columns = "d.OrderID, o.ShippedDate, d.Quantity", .orderBy = "o.ShippedDate DESC, 3"},
      // Sorted by the engine (no index gives the order), ties by both tables' rowids.
      {.table = "Orders o INNER JOIN [Order Details] d ON o.OrderID = d.OrderID",
       .columns = "d.OrderID, d.ProductID, o.ShipCity", .orderBy = "o.ShipCity"},
      // A text column compared without regard to case.
      {.table = "[Order Details] d INNER JOIN Products p ON p.ProductID = d.ProductID",
       .columns = "p.ProductName, d.Quantity", .orderBy = "p.ProductName DESC"},
  };
  for (const TPageInputs& in : cases) {
    const std::string first = SteppedPage(stepped, in, {1, 7});
    const std::int64_t rows = std::stoll(first.substr(first.find("\"rowCount\":") + 11));
    ASSERT_GT(rows, 1100) << services::DataSQL(in);
    for (const std::int32_t size : {20, 7}) {
      const auto last = static_cast<std::int32_t>((rows + size - 1) / size);
      for (const std::int32_t page : {last, last - 1, last - 900 / size}) {
        const DbSettings settings = CachedSettings(APPWEB_TEST_DB);
        TSessionAgent planned{"/unused/", settings};
        EXPECT_EQ(PlannedPage(planned, in, {page, size}), SteppedPage(stepped, in, {page, size}))
            << services::DataSQL(in) << " page " << page << " of " << size;
      }
    }
  }
}

// Joins of 1,500 rows in a scratch file: `big` walked by an index on `tag` in another
// order than its rowids', beside tables that name their rows in other ways.
class JoinKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDatabase(file_,
                 "CREATE TABLE big (id INTEGER PRIMARY KEY, k INTEGER, tag INTEGER, label TEXT);"
                 "CREATE INDEX big_tag ON big (tag COLLATE NOCASE);"
                 "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 1500) "
                 "INSERT INTO big SELECT i, i % 7, (i * 7919) % 1500, 'row ' || i FROM c;"
                 "CREATE TABLE shelf (id INTEGER PRIMARY KEY, name TEXT);"
                 "INSERT INTO shelf SELECT DISTINCT k, 'shelf ' || (k % 2) FROM big;"
                 "CREATE TABLE kinds (k INTEGER PRIMARY KEY, name TEXT) WITHOUT ROWID;"
                 "INSERT INTO kinds SELECT DISTINCT k, 'kind ' || k FROM big;"
                 "CREATE VIEW kindview AS SELECT k, name FROM kinds;"
                 "CREATE TABLE odd (id INTEGER PRIMARY KEY, k INTEGER, name TEXT);"
                 "INSERT INTO odd VALUES (-9223372036854775808, 3, 'lowest'), (5, 4, 'five');");
  }
  // What the cache knows of the page's data query.
  std::shared_ptr<const ResultFacts> Facts(const DbSettings& settings, const TPageInputs& in) {
    ResultCache& cache = *settings.results;
    return cache.Find(ResultCache::QueryKey(services::DataSQL(in)), cache.Version());
  }

  ScratchDir dir_;
  std::string file_ = dir_.File("keys.db");
};

// The engine walks `big` in the order of `tag` and sorts by the shelf's name, of which
// there are two: ties everywhere, which the keys give in the tables' rowid order, as a
// page read alone does and as stepping the whole result does.
TEST_F(JoinKeys, TiesComeInRowidOrderWhereTheEngineWalksAnotherOrder) {
  const DbSettings settings = CachedSettings(file_);
  TSessionAgent planned("/unused/", settings);
  const TPageInputs in{.table = "big INNER JOIN shelf ON shelf.id = big.k", .columns = "big.id",
                       .where = "big.tag >= 0", .orderBy = "shelf.name"};
  PlannedPage(planned, in, {1, 20});  // the keys are made after it
  const auto facts = FactsWithKeys(*settings.results, in);
  ASSERT_NE(facts, nullptr);
  ASSERT_EQ(facts->keys.size(), 2 * 1500u);
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file_.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, &sqlite3_close);
  for (const std::int32_t page : {1, 37, 38, 60, 75}) {
    std::string rows = "\"rows\":[";
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "SELECT big.id FROM big INNER JOIN shelf ON shelf.id = big.k WHERE "
                            "big.tag >= 0 ORDER BY shelf.name, big.rowid, shelf.rowid LIMIT 20 "
                            "OFFSET " + std::to_string((page - 1) * 20);
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
    bool firstRow = true;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      rows += (firstRow ? "[" : ",[") + std::to_string(sqlite3_column_int(stmt, 0)) + "]";
      firstRow = false;
    }
    sqlite3_finalize(stmt);
    rows += "]";
    EXPECT_NE(PlannedPage(planned, in, {page, 20}).find(rows), std::string::npos) << page << rows;
  }
}

// A join of a table that has no rowid to name its rows by (WITHOUT ROWID, a view), one
// whose rowid is the value that stands for an outer join's missing row, or one whose
// rows the engine would not find by their rowids, makes no keys: its pages are read as
// before, alike on every path.
TEST_F(JoinKeys, AJoinWithoutRowidsToNameItsRowsFallsBackToReadingThePage) {
  TSessionAgent stepped("/unused/", DbSettings{.databasePath = file_});
  const TPageInputs joins[] = {
      {.table = "big INNER JOIN kinds ON kinds.k = big.k", .columns = "big.id, kinds.name",
       .orderBy = "big.k"},
      {.table = "big INNER JOIN kindview ON kindview.k = big.k", .columns = "big.id, kindview.name",
       .orderBy = "big.k"},
      {.table = "big LEFT JOIN odd ON odd.k = big.k", .columns = "big.id, odd.name", .orderBy = "big.k"},
      // The engine finds a row of a right join by scanning, not by its rowids.
      {.table = "shelf RIGHT JOIN big ON shelf.id = big.k", .columns = "big.id, shelf.name",
       .orderBy = "big.k"},
  };
  for (const TPageInputs& in : joins) {
    const DbSettings settings = CachedSettings(file_);
    TSessionAgent planned("/unused/", settings);
    for (const std::int32_t page : {1, 2, 60, 75, 76}) {
      EXPECT_EQ(PlannedPage(planned, in, {page, 20}), SteppedPage(stepped, in, {page, 20}))
          << services::DataSQL(in) << " page " << page;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // any background work
    for (const std::int32_t page : {60, 61}) {
      EXPECT_EQ(PlannedPage(planned, in, {page, 20}), SteppedPage(stepped, in, {page, 20}))
          << services::DataSQL(in) << " page " << page << ", later";
    }
    const auto facts = Facts(settings, in);
    ASSERT_NE(facts, nullptr) << services::DataSQL(in);
    EXPECT_TRUE(facts->keys.empty()) << services::DataSQL(in);
  }
}

TEST(ResultCacheFacts, AClassThatLargeValuesDecideIsTheWholeResultsOnEveryPage) {
  ScratchDir dir;
  const std::string file = dir.File("wide.db");
  // Row 30 holds a value beyond 32 bits: every page, the first included, shows the
  // column as "numeric", as stepping the whole result shows it.
  MakeDatabase(file,
               "CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER, label TEXT);"
               "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 40) "
               "INSERT INTO t SELECT i, CASE i WHEN 30 THEN 1099511627776 ELSE i END, 'x' || i FROM c");
  TSessionAgent stepped("/unused/", DbSettings{.databasePath = file});
  TSessionAgent planned("/unused/", CachedSettings(file));
  const TPageInputs in{.table = "t", .columns = "*", .orderBy = "label"};
  for (const TPageRequest request : PagesOf(40, 20)) {
    const std::string expected = SteppedPage(stepped, in, request);
    EXPECT_EQ(PlannedPage(planned, in, request), expected);
    EXPECT_EQ(PlannedPage(planned, in, request), expected);
  }
  EXPECT_NE(PlannedPage(planned, in, {1, 5}).find("\"fldClasses\":[\"integer\",\"numeric\""),
            std::string::npos);
}

// A table of 10 rows in a scratch file, written by a connection of the test's own as
// another process would.
class ChangingData : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDatabase(file_, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
                        "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 10) "
                        "INSERT INTO t SELECT i, 'v' || i FROM c");
  }
  void Write(const std::string& sql, const char* journalMode) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file_.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, &sqlite3_close);
    const std::string all = std::string("PRAGMA journal_mode=") + journalMode + ";" + sql;
    ASSERT_EQ(sqlite3_exec(db.get(), all.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db.get());
  }
  std::string Page(TSessionAgent& agent, const char* where = "") {
    return PlannedPage(agent, TPageInputs{.table = "t", .columns = "*", .where = where}, {1, 3});
  }

  ScratchDir dir_;
  std::string file_ = dir_.File("data.db");
};

TEST_F(ChangingData, ACommitOfAnotherConnectionIsSeenByTheVeryNextRequest) {
  for (const char* mode : {"DELETE", "WAL"}) {
    Write("", mode);
    TSessionAgent agent("/unused/", CachedSettings(file_));
    TSessionAgent other("/unused/", CachedSettings(file_));
    const std::string before = Page(agent);
    EXPECT_NE(before.find("\"total\":10"), std::string::npos) << mode << before;
    EXPECT_EQ(Page(agent), before);
    Write("INSERT INTO t VALUES (0, 'new');", mode);
    const std::string after = Page(agent);
    EXPECT_NE(after.find("\"rowCount\":11,\"rows\":[[0,\"new\"]"), std::string::npos) << mode << after;
    EXPECT_NE(after.find("\"total\":11"), std::string::npos) << mode << after;
    Write("UPDATE t SET v = 'changed' WHERE id = 1;", mode);
    EXPECT_NE(Page(other).find("[1,\"changed\"]"), std::string::npos) << mode;
    Write("DELETE FROM t WHERE id = 0; UPDATE t SET v = 'v1' WHERE id = 1;", mode);
    EXPECT_EQ(Page(agent), before) << mode;
  }
}

// The kept page alone, as the host asks it on its I/O thread: "" when it is not kept.
std::string KeptPage(TSessionAgent& agent, const TPageInputs& in, TPageRequest request) {
  AgentScope scope(&agent);
  services::THttpReply reply;
  return services::AnswerKeptPage(in, request, reply) ? reply.body : std::string();
}

TEST_F(ChangingData, ACommitIsSeenWhenTheFileLooksUnchangedAndAfterASwitchToWal) {
  // One cache for the whole life of the file, in rollback-journal mode and then in WAL
  // mode (which cannot be left while the agent holds the file open). Each write keeps
  // the database file's size and has its modification time put back, as a write
  // within the file system's clock tick leaves it: only the data say it changed.
  TSessionAgent agent("/unused/", CachedSettings(file_));
  const TPageInputs in{.table = "t", .columns = "*"};
  const auto unchangedLooking = [&](const std::string& sql, const char* mode) {
    const auto before = std::filesystem::last_write_time(file_);
    const auto size = std::filesystem::file_size(file_);
    Write(sql, mode);
    std::filesystem::last_write_time(file_, before);
    EXPECT_EQ(std::filesystem::file_size(file_), size) << mode;
  };
  struct Step {
    const char* mode;
    const char* value;
  };
  for (const Step step : {Step{"DELETE", "aa"}, Step{"DELETE", "bb"}, Step{"WAL", "cc"},
                          Step{"WAL", "dd"}}) {
    Write("", step.mode);
    PlannedPage(agent, in, {1, 3});  // after a switch to WAL, the -wal file comes with it
    const std::string before = PlannedPage(agent, in, {1, 3});
    ASSERT_EQ(KeptPage(agent, in, {1, 3}), before) << step.mode;
    unchangedLooking(std::string("UPDATE t SET v = '") + step.value + "' WHERE id = 1;", step.mode);
    EXPECT_EQ(KeptPage(agent, in, {1, 3}), "") << step.mode << ": the kept page is not the data's";
    const std::string after = PlannedPage(agent, in, {1, 3});
    EXPECT_NE(after.find(std::string("[1,\"") + step.value + "\"]"), std::string::npos)
        << step.mode << after;
  }
}

TEST_F(ChangingData, AFileRenamedIntoPlaceIsSeenByTheVeryNextRequest) {
  TSessionAgent agent("/unused/", CachedSettings(file_));
  EXPECT_NE(Page(agent).find("\"total\":10"), std::string::npos);
  const std::string next = dir_.File("next.db");
  MakeDatabase(next, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t VALUES (7, 'seven');");
  std::filesystem::rename(next, file_);
  const std::string after = Page(agent);
  EXPECT_NE(after.find("\"rowCount\":1,\"rows\":[[7,\"seven\"]]"), std::string::npos) << after;
}

TEST(ResultCacheFacts, NothingThatReadsTheClockOrChanceIsKept) {
  auto settings = CachedSettings(APPWEB_TEST_DB);
  ResultCache& cache = *settings.results;
  TSessionAgent agent("/unused/", settings);
  const char* const volatileTexts[] = {
      "SELECT random() AS r FROM Shippers ORDER BY 1",
      "SELECT Now() AS t, ShipperID FROM Shippers ORDER BY 2",
      "SELECT ShipperID FROM Shippers WHERE Date() > #1/1/2000# ORDER BY 1",
      "SELECT datetime('now') AS t FROM Shippers ORDER BY 1",
      "SELECT Time() AS t FROM Shippers ORDER BY 1",
      "SELECT ShipperID FROM Shippers ORDER BY randomblob(4)",
  };
  for (const char* sql : volatileTexts) {
    Query* q = agent.NewQuery(sql);
    q->Open();
    agent.FreeQuery(q);
    EXPECT_EQ(cache.Find(ResultCache::QueryKey(sql), cache.Version()), nullptr) << sql;
  }
  // Nor a page that reads them, in its condition or in its columns.
  EXPECT_EQ(PlannedPage(agent, {.table = "Shippers", .columns = "*", .where = "Date() > #1/1/2000#"}, {1, 2}),
            PlannedPage(agent, {.table = "Shippers", .columns = "*", .where = "Date() > #1/1/2000#"}, {1, 2}));
  EXPECT_EQ(cache.EntryCount(), 0u);
  const TPageInputs chance{.table = "Shippers", .columns = "random() AS r, ShipperID"};
  EXPECT_NE(PlannedPage(agent, chance, {1, 3}), PlannedPage(agent, chance, {1, 3}));
  const char* const steady = "SELECT ShipperID, CompanyName FROM Shippers ORDER BY 1";
  Query* q = agent.NewQuery(steady);
  q->Open();
  agent.FreeQuery(q);
  const auto facts = cache.Find(ResultCache::QueryKey(steady), cache.Version());
  ASSERT_NE(facts, nullptr);
  EXPECT_EQ(facts->rowCount, 3);
}

TEST(ResultCacheFacts, AStatementStoppedOrFailingLeavesNothing) {
  auto settings = CachedSettings(APPWEB_TEST_DB);
  settings.queryTimeLimitMs = 100;
  ResultCache& cache = *settings.results;
  TSessionAgent agent("/unused/", settings);
  const char* const runaway = "SELECT Count(*) AS n FROM orders a, orders b, orders c";
  Query* q = agent.NewQuery(runaway);
  EXPECT_THROW(q->Open(), DbError);
  agent.FreeQuery(q);
  EXPECT_EQ(cache.Find(ResultCache::QueryKey(runaway), cache.Version()), nullptr);
  const char* const failing = "SELECT CLng(ShipPostalCode) AS n FROM orders ORDER BY 1";
  q = agent.NewQuery(failing);
  EXPECT_THROW(q->Open(), DbError);
  agent.FreeQuery(q);
  EXPECT_EQ(cache.Find(ResultCache::QueryKey(failing), cache.Version()), nullptr);
}

// A version source the test moves by hand.
class HandVersions final : public VersionSource {
 public:
  explicit HandVersions(DataVersion* now) : now_(now) {}
  DataVersion Current() override { return *now_; }

 private:
  DataVersion* now_;
};

TEST(ResultCacheMemory, StaysWithinItsBudgetLeastRecentlyUsedOutFirst) {
  DataVersion now = 1;
  constexpr std::size_t kSmallBudget = 64 * 1024;
  ResultCache cache(kSmallBudget, std::make_unique<HandVersions>(&now));
  const DataVersion v = cache.Version();
  auto facts = [](std::size_t rowBytes) {
    ResultFacts f;
    f.rowCount = 1;
    f.rows.assign(rowBytes, 'x');
    return f;
  };
  cache.Store("first", v, facts(1000));
  for (int i = 0; i < 500; ++i) {
    std::string key = "q";
    key += std::to_string(i);
    cache.Store(key, v, facts(1000));
    ASSERT_NE(cache.Find("first", v), nullptr) << "the entry used most recently stays";
    EXPECT_LE(cache.BytesHeld(), kSmallBudget);
  }
  EXPECT_EQ(cache.Find("q0", v), nullptr);
  EXPECT_NE(cache.Find("q499", v), nullptr);
  EXPECT_LT(cache.EntryCount(), 64u);
  cache.Store("huge", v, facts(kSmallBudget));  // larger than the whole budget
  EXPECT_EQ(cache.Find("huge", v), nullptr);
  EXPECT_NE(cache.Find("first", v), nullptr);
  // Another version: nothing found, nothing stored for the old one, all memory back.
  now = 2;
  EXPECT_EQ(cache.Version(), 2u);
  EXPECT_EQ(cache.Find("first", 2), nullptr);
  cache.Store("late", v, facts(10));
  EXPECT_EQ(cache.EntryCount(), 0u);
  EXPECT_EQ(cache.BytesHeld(), 0u);
  ResultCache off(0, std::make_unique<HandVersions>(&now));
  EXPECT_EQ(off.Version(), 0u);
}

TEST(ResultCacheMemory, RepliesOfEveryPageHoldTheirShareAndLeaveTheFactsAlone) {
  // Sessions walking through every page of a big result: each page's reply kept once,
  // never asked again. The replies stay within their share, the most recent ones kept,
  // and the facts that make the next page cheap are not pushed out by them.
  DataVersion now = 1;
  constexpr std::size_t kBudget = 256 * 1024;
  ResultCache cache(kBudget, std::make_unique<HandVersions>(&now));
  const DataVersion v = cache.Version();
  ResultFacts count;
  count.rowCount = 1000000;
  count.keys.assign(8 * 1024, 7);  // the result's ordered keys, the largest of the facts
  cache.Store("Qbig", v, count);
  for (int page = 1; page <= 2000; ++page) {
    ResultFacts reply;
    reply.rows.assign(1500, 'r');
    std::string key = "P";
    key += std::to_string(page);
    cache.StoreReply(key, v, std::move(reply));
    ASSERT_LE(cache.ReplyBytesHeld(), cache.ReplyBudgetBytes()) << page;
  }
  EXPECT_GT(cache.ReplyBytesHeld(), cache.ReplyBudgetBytes() / 2);
  const auto facts = cache.Find("Qbig", v);
  ASSERT_NE(facts, nullptr) << "the facts were pushed out by the replies";
  EXPECT_EQ(facts->keys.size(), 8u * 1024);
  EXPECT_NE(cache.Find("P2000", v), nullptr);
  EXPECT_EQ(cache.Find("P1", v), nullptr);
  // Facts filling the whole budget push the replies out first.
  for (int i = 0; i < 64; ++i) {
    ResultFacts more;
    more.rows.assign(8 * 1024, 'f');
    std::string key = "Q";
    key += std::to_string(i);
    cache.Store(key, v, std::move(more));
  }
  EXPECT_LE(cache.BytesHeld(), kBudget);
  EXPECT_EQ(cache.ReplyBytesHeld(), 0u);
  // A new version gives all of it back, replies included.
  now = 2;
  EXPECT_EQ(cache.Version(), 2u);
  EXPECT_EQ(cache.BytesHeld(), 0u);
  EXPECT_EQ(cache.ReplyBytesHeld(), 0u);
}

TEST(ResultCacheMemory, ACountIsFoundByItsTextOnlyOnTheDataAsTheyAreNow) {
  ScratchDir dir;
  const std::string file = dir.File("count.db");
  MakeDatabase(file, "CREATE TABLE t (id INTEGER PRIMARY KEY); INSERT INTO t VALUES (1), (2);");
  auto settings = CachedSettings(file);
  TSessionAgent agent("/unused/", settings);
  const char* const count = "SELECT COUNT(*) AS TotalCount FROM t";
  EXPECT_EQ(settings.results->LookupCount(count), std::nullopt);
  Query* q = agent.NewQuery(count);
  q->Open();
  agent.FreeQuery(q);
  EXPECT_EQ(settings.results->LookupCount(count), 2);
  MakeDatabase(file, "INSERT INTO t VALUES (3)");
  EXPECT_EQ(settings.results->LookupCount(count), std::nullopt);
}

}  // namespace
}  // namespace appweb::db
