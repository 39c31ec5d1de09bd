// The read-only guard and the time limit: every kind of statement that could change
// the database (or another file) is refused with a clear message and the database
// file's bytes stay as they were; a text holds one statement; a parameter without a
// value is refused as Jet refuses it; a runaway statement is stopped by its limit and
// the connection serves the next query.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "DbTestSupport.h"
#include "db/Connection.h"
#include "db/DbError.h"

namespace appweb::db {
namespace {

using testing::CopyNorthwind;
using testing::FileBytes;
using testing::ScratchDir;

// Opens `sql` on `connection`; the DbError's message, or "" when it opened.
std::string OpenError(Connection& connection, const std::string& sql) {
  // The query is made outside the try so that the catch can still check it: a refused or failed
  // open must leave it inactive, which lets the caller's next query on the same connection start
  // clean.
  auto q = connection.NewQuery(sql);
  try {
    q->Open();
  } catch (const DbError& e) {
    EXPECT_FALSE(q->Active());
    return e.what();
  }
  // An empty string stands for success; every error the cases expect is non-empty, and the loop
  // checks that separately.
  return "";
}

TEST(DbGuard, RefusesEverythingButReadingAndLeavesTheFileAlone) {
  ScratchDir dir;
  // CopyNorthwind returns the copied file's path. Its bytes are taken before any statement runs so
  // that the end of the test can show that no refusal wrote to it.
  const std::string file = CopyNorthwind(dir);
  const std::string before = FileBytes(file);
  // No statement ever creates other.db. ATTACH and VACUUM INTO name it, so its absence after the
  // loop shows that neither of them wrote there.
  const std::string other = dir.File("other.db");
  auto connection = MakeSqliteConnection(file, DbSettings{});

  struct Case {
    std::string sql;
    // A case with an empty part matches any message, since find("") returns 0 and not npos. For
    // those cases, only the non-empty check below proves the statement was refused.
    std::string message;  // a part of the error's message
  };
  const Case cases[] = {
      {"DELETE FROM Customers", "DELETE on Customers is not allowed"},
      {"DROP TABLE Customers", "DROP TABLE on Customers"},
      {"INSERT INTO Shippers (CompanyName) VALUES ('x')", "INSERT on Shippers"},
      {"UPDATE Customers SET Country = 'X'", "UPDATE on Customers"},
      {"CREATE TABLE t (x)", "CREATE TABLE on t"},
      {"CREATE TEMP TABLE t (x)", "CREATE TABLE on t"},
      {"CREATE INDEX i ON Customers (Fax)", "CREATE INDEX on i"},
      {"CREATE VIEW v AS SELECT 1", "CREATE VIEW on v"},
      {"ALTER TABLE Customers ADD COLUMN x", "ALTER TABLE"},
      {"UPDATE sqlite_master SET sql = ''", "may not be modified"},
      {"DELETE FROM sqlite_schema", "may not be modified"},
      {"INSERT INTO sqlite_master VALUES ('table', 'x', 'x', 0, '')", "INSERT on sqlite_master"},
      {"ATTACH DATABASE '" + other + "' AS x", "ATTACH (or VACUUM) is not allowed"},
      {"DETACH DATABASE main", "DETACH"},
      {"PRAGMA writable_schema = 1", "PRAGMA writable_schema=1"},
      {"PRAGMA writable_schema", "PRAGMA writable_schema"},
      {"PRAGMA query_only = 0", "PRAGMA query_only=0"},
      {"PRAGMA journal_mode = WAL", "PRAGMA journal_mode=WAL"},
      {"PRAGMA user_version = 5", "PRAGMA user_version=5"},
      {"SELECT * FROM pragma_query_only(0)", ""},
      // the table-valued forms of PRAGMAs need a schema write when first used
      {"SELECT name FROM pragma_table_info('Orders')", ""},
      {"WITH x AS (SELECT value FROM json_each('[1,2]')) SELECT * FROM x",
       "a table-valued function is not allowed"},
      {"BEGIN", "transaction control"},
      {"BEGIN IMMEDIATE", "transaction control"},
      {"COMMIT", "transaction control"},
      {"SAVEPOINT s", "SAVEPOINT"},
      {"VACUUM", "not allowed"},
      {"VACUUM INTO '" + other + "'", "not allowed"},
      {"REINDEX", "REINDEX"},
      {"ANALYZE", "ANALYZE"},
      {"SELECT load_extension('/lib/x86_64-linux-gnu/libc.so.6')", "the function load_extension"},
      {"SELECT fts3_tokenizer('simple')", "the function fts3_tokenizer"},
      {"SELECT 1; DELETE FROM Customers", "more than one statement"},
      {"SELECT 1; SELECT 2", "more than one statement"},
      {"DELETE FROM Customers; SELECT 1", "DELETE on Customers"},
      {"", "holds no statement"},
      {"  -- nothing but a comment", "holds no statement"},
      // A parameter marker: the dialect layer refuses it in Jet's own SQL; in text it
      // passes on unchanged the engine's check finds it.
      {"SELECT * FROM Customers WHERE Country = :Country", ""},
      {"SELECT ?", ""},
      {"WITH c(n) AS (SELECT :p) SELECT n FROM c", "No value given for one or more required parameters."},
      {"WITH c(n) AS (SELECT ?) SELECT n FROM c", "No value given for one or more required parameters."},
      {"WITH c(n) AS (SELECT @p) SELECT n FROM c", "No value given for one or more required parameters."},
      {"WITH c(n) AS (SELECT $p) SELECT n FROM c", "No value given for one or more required parameters."},
      {"SELECT * FROM NoSuchTable", "no such table: NoSuchTable"},
  };
  // Each case is followed by a plain read. A refusal that left the connection broken would then
  // fail on the very next case, not later.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sql);
    const std::string message = OpenError(*connection, k.sql);
    // The statement must have been refused at all. For the cases whose expected part is empty,
    // this is the whole check.
    EXPECT_NE(message, "");
    EXPECT_NE(message.find(k.message), std::string::npos) << message;
    // The connection goes on serving reads after each refusal.
    EXPECT_EQ(OpenError(*connection, "SELECT CustomerID FROM Customers"), "");
  }
  // Unchanged bytes, and neither a -journal nor a -wal file beside the database, show that no
  // statement began a write, in either journal mode.
  EXPECT_EQ(FileBytes(file), before);
  EXPECT_FALSE(std::filesystem::exists(other));
  EXPECT_FALSE(std::filesystem::exists(file + "-journal"));
  EXPECT_FALSE(std::filesystem::exists(file + "-wal"));
}

// The whole message is checked here, word for word. The table above only checks a part of it.
TEST(DbGuard, RefusalMessageSaysTheDatabaseIsReadOnly) {
  ScratchDir dir;
  auto connection = MakeSqliteConnection(CopyNorthwind(dir), DbSettings{});
  EXPECT_EQ(OpenError(*connection, "DELETE FROM Customers"),
            "The statement was refused: DELETE on Customers is not allowed. The database is "
            "read-only; only SELECT statements can be run.");
}

// Each of these must open and report its row count. Trailing semicolons, comments and empty
// statements after one statement still count as a single statement, so the first three cases give
// Customers' 91 rows.
TEST(DbGuard, AllowsReadsFunctionsRecursionAndIntrospection) {
  ScratchDir dir;
  auto connection = MakeSqliteConnection(CopyNorthwind(dir), DbSettings{});
  struct Case {
    const char* sql;
    std::int64_t rows;
  };
  const Case cases[] = {
      {"SELECT * FROM Customers;", 91},
      {"SELECT * FROM Customers; -- the end\n", 91},
      {"SELECT * FROM Customers; /* c */ ;; ", 91},
      {"SELECT upper(CompanyName), length(Address) FROM Customers", 91},
      {"WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 5) "
       "SELECT n FROM c",
       5},
      {"PRAGMA table_info(Customers)", 11},
      {"PRAGMA index_list('Orders')", 6},
      {"SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite%'", 8},
      {"SELECT 'it''s a :name, not a parameter'", 1},
  };
  // ASSERT_NO_THROW ends the test at the first read that is wrongly refused, before RecordCount
  // runs on a closed query.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sql);
    auto q = connection->NewQuery(k.sql);
    ASSERT_NO_THROW(q->Open());
    EXPECT_EQ(q->RecordCount(), k.rows);
  }
}

TEST(DbGuard, RunawayStatementIsStoppedByItsTimeLimit) {
  ScratchDir dir;
  DbSettings settings;
  // A limit of 200 ms, against a cross join of 2155 × 2155 × 2155 rows.
  settings.queryTimeLimitMs = 200;
  auto connection = MakeSqliteConnection(CopyNorthwind(dir), settings);
  const auto start = std::chrono::steady_clock::now();
  // 2155 cubed rows: hours of work without the limit.
  const std::string message = OpenError(
      *connection, "SELECT count(*) FROM [Order Details] a, [Order Details] b, [Order Details] c");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(message, "The query was stopped after its time limit of 200 ms.");
  // The 5 s bound leaves slack over 200 ms for a slow machine. It still fails if the join ran
  // unchecked.
  EXPECT_LT(elapsed, std::chrono::seconds(5));
  // The limit belongs to each run: the next query runs in full.
  auto q = connection->NewQuery("SELECT count(*) FROM Orders");
  q->Open();
  EXPECT_EQ(q->Fields(0).AsInteger(), 830);
}

// The same texts, opened again and again, must meet the same checks each time. The refusal text is
// taken once and must repeat exactly, and the runaway must be stopped in every round.
TEST(DbGuard, RepeatedTextsMeetTheGuardAndTheTimeLimitEachTime) {
  ScratchDir dir;
  DbSettings settings;
  settings.queryTimeLimitMs = 200;
  auto connection = MakeSqliteConnection(CopyNorthwind(dir), settings);
  const std::string runaway =
      "SELECT count(*) FROM [Order Details] a, [Order Details] b, [Order Details] c";
  const std::string write = "DELETE FROM Customers";
  const std::string refusal = OpenError(*connection, write);
  ASSERT_NE(refusal, "");
  // Three rounds, each ending with the count of 830. This shows that the connection recovers after
  // every stop and every refusal.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(OpenError(*connection, runaway),
              "The query was stopped after its time limit of 200 ms.");
    EXPECT_EQ(OpenError(*connection, write), refusal);
    auto q = connection->NewQuery("SELECT count(*) FROM Orders");
    q->Open();
    EXPECT_EQ(q->Fields(0).AsInteger(), 830);
  }
}

// The recursive CTE has no bound, so it yields rows without end. The count above gives its single
// row only after all its work, so this checks the limit while rows are still being produced.
TEST(DbGuard, TimeLimitAlsoStopsARowProducingStatement) {
  ScratchDir dir;
  DbSettings settings;
  settings.queryTimeLimitMs = 100;
  auto connection = MakeSqliteConnection(CopyNorthwind(dir), settings);
  const std::string message =
      OpenError(*connection, "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) "
                             "SELECT n FROM c");
  EXPECT_EQ(message, "The query was stopped after its time limit of 100 ms.");
}

TEST(DbGuard, OneValueCannotTakeTheServersMemory) {
  ScratchDir dir;
  DbSettings settings;
  // The limit is 1 << 20 = 1,048,576 bytes per value.
  settings.maxValueBytes = 1 << 20;
  auto connection = MakeSqliteConnection(CopyNorthwind(dir), settings);
  // zeroblob(2000000) is over the limit by itself. quote(zeroblob(600000)) writes two hex digits
  // per byte, about 1,200,003 characters, so it is over too, even though substr keeps only 10 of
  // them. randomblob(1000000000) is far beyond the limit.
  for (const char* sql : {"SELECT zeroblob(2000000)", "SELECT substr(quote(zeroblob(600000)), 1, 10)",
                          "SELECT randomblob(1000000000) FROM Orders"}) {
    SCOPED_TRACE(sql);
    const std::string message = OpenError(*connection, sql);
    EXPECT_NE(message.find("too big"), std::string::npos) << message;
  }
  // 500,000 bytes is under the limit, so a blob of this size is allowed.
  EXPECT_EQ(OpenError(*connection, "SELECT zeroblob(500000)"), "");
}

TEST(DbGuard, MissingFileIsNotCreatedAndSaysSo) {
  ScratchDir dir;
  const std::string file = dir.File("Missing.db");
  // Building the connection does not open the file. Only Open below tries the path.
  auto connection = MakeSqliteConnection(file, DbSettings{});
  try {
    // Open must fail rather than create an empty database at the path, which the exists check at
    // the end confirms.
    connection->Open();
    FAIL() << "opened a missing file";
  } catch (const DbError& e) {
    // The reply names the file only; the log gets the whole path.
    EXPECT_EQ(std::string(e.what()), "The database file 'Missing.db' is missing.");
    // Detail carries the full path, while what() names only the file, as the checks here show.
    EXPECT_EQ(e.Detail(), "The database file '" + file + "' is missing.");
  }
  // After the failed open, the connection reports that it is not connected.
  EXPECT_FALSE(connection->Connected());
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(DbGuard, FileThatIsNotADatabaseFailsToOpenAndStaysClosed) {
  ScratchDir dir;
  const std::string file = dir.File("Northwind.db");
  {
    std::ofstream out(file, std::ios::binary);
    out << "this is not a database file, but it is long enough to look like one at first";
    // The padding makes the file about 1,680 bytes, well over SQLite's 100-byte header. The file
    // therefore fails on its content, not on its size.
    for (int i = 0; i < 200; ++i) out << " padding";
  }
  const std::string before = FileBytes(file);
  auto connection = MakeSqliteConnection(file, DbSettings{});
  EXPECT_THROW(connection->Open(), DbError);
  EXPECT_FALSE(connection->Connected());
  // A failed open must not rewrite or truncate the file it rejected.
  EXPECT_EQ(FileBytes(file), before);
}

}  // namespace
}  // namespace appweb::db
