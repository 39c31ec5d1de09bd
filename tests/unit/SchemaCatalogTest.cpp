// The catalog of the SQLite backend: the Access type of each declared type, and the
// tables, saved queries, columns, nullability and row estimates it reads from a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "db/Connection.h"
#include "db/DbError.h"
#include "db/SessionAgent.h"
#include "db/sqlite/SqliteCatalog.h"
#include "DbTestSupport.h"

namespace appweb::db {
namespace {

using sqlite::AccessTypeOfDeclared;

TEST(SchemaCatalog, DeclaredTypesGiveTheAccessTypeOfTheSameMeaning) {
  const struct {
    const char* declared;
    bool autoIncrement;
    std::string_view type;
    int size;
  } cases[] = {
      {"VARCHAR(15)", false, "Text", 15},     {"varchar ( 40 )", false, "Text", 40},
      {"TEXT", false, "Text", 0},             {"LONGTEXT", false, "Memo", 0},
      {"HYPERLINK", false, "Hyperlink", 0},   {"INTEGER", false, "Long Integer", 0},
      {"INTEGER", true, "AutoNumber", 0},     {"COUNTER", false, "AutoNumber", 0},
      {"SMALLINT", false, "Integer", 0},      {"BYTE", false, "Byte", 0},
      {"BIGINT", false, "Large Number", 0},   {"SINGLE", false, "Single", 0},
      {"DOUBLE", false, "Double", 0},         {"REAL", false, "Double", 0},
      {"CURRENCY", false, "Currency", 0},     {"DECIMAL(10,2)", false, "Decimal", 0},
      {"NUMERIC(5,0)", false, "Decimal", 0},  {"NUMERIC(28,6)", false, "Decimal", 0},
      {"DATETIME", false, "Date/Time", 0},    {"BIT", false, "Yes/No", 0},
      {"LONGBINARY", false, "OLE Object", 0}, {"VARBINARY(8)", false, "Binary", 8},
      {"GUID", false, "Replication ID", 0},   {"", false, "", 0},
      {nullptr, false, "", 0},                {"VARCHAR(15)", true, "Text", 15},
  };
  for (const auto& c : cases) {
    int size = -1;
    const AccessType type = AccessTypeOfDeclared(c.declared, c.autoIncrement, size);
    EXPECT_EQ(AccessTypeName(type), c.type) << (c.declared ? c.declared : "(null)");
    EXPECT_EQ(size, c.size) << (c.declared ? c.declared : "(null)");
  }
}

const CatalogObject& Named(const std::vector<CatalogObject>& catalog, std::string_view name) {
  const auto it = std::find_if(catalog.begin(), catalog.end(),
                               [name](const CatalogObject& o) { return o.name == name; });
  if (it == catalog.end()) throw std::runtime_error("not in the catalog: " + std::string(name));
  return *it;
}

TEST(SchemaCatalog, NorthwindHasItsEightTablesWithTypesNullabilityAndEstimates) {
  TSessionAgent agent("/nonexistent/", DbSettings{.databasePath = APPWEB_TEST_DB});
  const std::vector<CatalogObject> catalog = agent.Catalog();
  std::vector<std::string> tables;
  std::vector<std::string> queries;
  for (const CatalogObject& o : catalog) {
    (o.kind == CatalogKind::Table ? tables : queries).push_back(o.name);
  }
  // The engine's own tables (sqlite_sequence, sqlite_stat1) and our list of saved
  // queries are not listed; Northwind's saved queries follow its tables.
  EXPECT_EQ(tables, (std::vector<std::string>{"Categories", "Customers", "Employees",
                                              "Order Details", "Orders", "Products", "Shippers",
                                              "Suppliers"}));
  EXPECT_EQ(queries.front(), "Alphabetical List of Products");
  EXPECT_NE(std::find(queries.begin(), queries.end(), "Order Subtotals"), queries.end());
  EXPECT_EQ(std::find(queries.begin(), queries.end(), "appweb_saved_queries"), queries.end());
  EXPECT_EQ(catalog.size(), tables.size() + queries.size());
  EXPECT_EQ(catalog[tables.size()].kind, CatalogKind::Query);

  const CatalogObject& details = Named(catalog, "Order Details");
  EXPECT_EQ(details.estimatedRows, 2155);
  std::vector<std::string> columns;
  for (const CatalogColumn& c : details.columns) {
    columns.push_back(c.name + ":" + std::string(AccessTypeName(c.type)) +
                      (c.nullable ? "" : ":required"));
  }
  EXPECT_EQ(columns, (std::vector<std::string>{"OrderID:Long Integer:required",
                                               "ProductID:Long Integer:required",
                                               "UnitPrice:Currency:required",
                                               "Quantity:Integer:required",
                                               "Discount:Single:required"}));
  const CatalogObject& orders = Named(catalog, "Orders");
  EXPECT_EQ(orders.estimatedRows, 830);
  EXPECT_EQ(AccessTypeName(orders.columns[0].type), "AutoNumber");
  EXPECT_FALSE(orders.columns[0].nullable);
  EXPECT_EQ(AccessTypeName(orders.columns[3].type), "Date/Time");
  EXPECT_TRUE(orders.columns[3].nullable);
  // Shippers has no index: its estimate comes from the statistics row of the table.
  EXPECT_EQ(Named(catalog, "Shippers").estimatedRows, 3);
  const CatalogObject& categories = Named(catalog, "Categories");
  EXPECT_EQ(AccessTypeName(categories.columns[3].type), "OLE Object");
  EXPECT_EQ(categories.columns[1].size, 15);
}

TEST(SchemaCatalog, ViewsAreSavedQueriesAndAFileWithoutStatisticsHasNoEstimates) {
  testing::ScratchDir dir;
  const std::string file = dir.File("views.db");
  testing::MakeDatabase(file,
                        "CREATE TABLE zeta (id INTEGER PRIMARY KEY AUTOINCREMENT, name VARCHAR(9) NOT NULL, "
                        "price CURRENCY);"
                        "CREATE TABLE Alpha (flag BIT, note LONGTEXT, expr);"
                        "CREATE VIEW [Cheap Zetas] AS SELECT name, price * 2 AS twice FROM zeta;"
                        "CREATE VIEW \"~sq_hidden\" AS SELECT 1;"
                        "INSERT INTO zeta(name, price) VALUES ('a', 1)");
  TSessionAgent agent("/nonexistent/", DbSettings{.databasePath = file});
  const std::vector<CatalogObject> catalog = agent.Catalog();
  ASSERT_EQ(catalog.size(), 3u);
  // Tables first, each group in name order without regard to case.
  EXPECT_EQ(catalog[0].name, "Alpha");
  EXPECT_EQ(catalog[1].name, "zeta");
  EXPECT_EQ(catalog[2].name, "Cheap Zetas");
  EXPECT_EQ(catalog[2].kind, CatalogKind::Query);
  for (const CatalogObject& o : catalog) EXPECT_EQ(o.estimatedRows, -1) << o.name;
  // A view's column keeps the type of the column it shows; an expression has none.
  ASSERT_EQ(catalog[2].columns.size(), 2u);
  EXPECT_EQ(AccessTypeName(catalog[2].columns[0].type), "Text");
  EXPECT_EQ(AccessTypeName(catalog[2].columns[1].type), "");
  EXPECT_EQ(AccessTypeName(catalog[0].columns[0].type), "Yes/No");
  EXPECT_EQ(AccessTypeName(catalog[0].columns[1].type), "Memo");
  EXPECT_EQ(AccessTypeName(catalog[0].columns[2].type), "");
  EXPECT_EQ(AccessTypeName(catalog[1].columns[0].type), "AutoNumber");
  EXPECT_FALSE(catalog[1].columns[1].nullable);
}

// A saved query's computed columns have the type Jet gives their expressions, read from
// the Jet text its view was made from; a view of another making keeps none. A text that
// names itself through another ends instead of reading on without end.
TEST(SchemaCatalog, SavedQueriesAreTypedByTheirJetText) {
  testing::ScratchDir dir;
  const std::string file = dir.File("saved.db");
  testing::MakeDatabase(
      file,
      "CREATE TABLE Sales (price CURRENCY, sold DATETIME, qty SMALLINT);"
      "INSERT INTO Sales VALUES (1.1, '1996-07-04', 2), (2.2, '1996-07-05', 3);"
      "CREATE VIEW Totals (Total, Latest, N, Half) AS "
      "  SELECT sum(price), max(sold), count(*), sum(qty) / 2 FROM Sales;"
      "CREATE VIEW [Over Totals] (Twice) AS SELECT Total * 2 FROM Totals;"
      "CREATE VIEW Plain AS SELECT price * 2 AS twice FROM Sales;"
      "CREATE VIEW Loop1 (a) AS SELECT 1;"
      "CREATE VIEW Loop2 (b) AS SELECT 2;"
      "CREATE VIEW appweb_saved_queries (name, kind, jet, refusal) AS VALUES "
      "  ('Totals', 'query', 'SELECT Sum(price) AS Total, Max(sold) AS Latest, Count(*) AS N, "
      "Sum(qty) / 2 AS Half FROM Sales;', NULL), "
      "  ('Over Totals', 'query', 'SELECT Total * 2 AS Twice FROM Totals;', NULL), "
      "  ('Loop1', 'query', 'SELECT b + 1 AS a FROM Loop2;', NULL), "
      "  ('Loop2', 'query', 'SELECT a + 1 AS b FROM Loop1;', NULL)");
  TSessionAgent agent("/nonexistent/", DbSettings{.databasePath = file});
  const std::vector<CatalogObject> catalog = agent.Catalog();
  const auto types = [&](std::string_view name) {
    std::vector<std::string> out;
    for (const CatalogColumn& c : Named(catalog, name).columns) out.emplace_back(AccessTypeName(c.type));
    return out;
  };
  EXPECT_EQ(types("Totals"), (std::vector<std::string>{"Currency", "Date/Time", "Long Integer", "Double"}));
  EXPECT_EQ(types("Over Totals"), (std::vector<std::string>{"Currency"}));
  EXPECT_EQ(types("Plain"), (std::vector<std::string>{""}));
  EXPECT_EQ(types("Loop1").size(), 1u);

  // A statement over the view takes those types as its columns' classes.
  const std::unique_ptr<Connection> connection = MakeSqliteConnection(file, DbSettings{file});
  auto q = connection->NewQuery("SELECT Total, Latest, Twice FROM Totals, [Over Totals]");
  q->Open();
  EXPECT_EQ(q->Fields(0).Class(), FieldClass::BCD);
  EXPECT_EQ(q->Fields(0).AsString(), "3.3");
  EXPECT_EQ(q->Fields(1).Class(), FieldClass::DateTime);
  EXPECT_EQ(q->Fields(2).Class(), FieldClass::BCD);
  auto loop = connection->NewQuery("SELECT * FROM Loop1");
  loop->Open();
  EXPECT_EQ(loop->Fields(0).AsString(), "1");
}

TEST(SchemaCatalog, AMissingFileIsADatabaseError) {
  TSessionAgent agent("/nonexistent/", DbSettings{.databasePath = "/nonexistent/none.db"});
  EXPECT_THROW(agent.Catalog(), DbError);
}

}  // namespace
}  // namespace appweb::db
