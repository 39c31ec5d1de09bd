// The embedded Northwind database as the program sees it: its row counts, the class of
// each kind of Access column, values kept as Access holds them (line breaks, accents,
// trailing blanks), texts compared without regard to case, and the system's fixed SQL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DbTestSupport.h"
#include "db/Connection.h"
#include "db/SessionAgent.h"

namespace appweb::db {
namespace {

class DbNorthwindTest : public ::testing::Test {
 protected:
  DbNorthwindTest() : connection_(MakeSqliteConnection(APPWEB_TEST_DB, DbSettings{})) {}

  std::unique_ptr<Query> Open(const std::string& sql) {
    auto q = connection_->NewQuery(sql);
    q->Open();
    return q;
  }

  std::unique_ptr<Connection> connection_;
};

TEST_F(DbNorthwindTest, TablesHoldTheAccessEditionsRows) {
  const std::pair<const char*, int> counts[] = {
      {"Categories", 8},  {"Customers", 91},     {"Employees", 9}, {"[Order Details]", 2155},
      {"Orders", 830},    {"Products", 77},      {"Shippers", 3},  {"Suppliers", 29},
      // names match without regard to case, as the services write them
      {"customers", 91},  {"orders", 830},       {"ORDERS", 830},
  };
  for (const auto& [table, rows] : counts) {
    SCOPED_TRACE(table);
    auto q = Open(std::string("SELECT COUNT(*) AS TotalCount FROM ") + table);
    EXPECT_EQ(q->FieldByName("TotalCount").AsInteger(), rows);
    EXPECT_EQ(q->Fields(0).Class(), FieldClass::Integer);
  }
}

TEST_F(DbNorthwindTest, AccessColumnTypesGiveTheirClasses) {
  struct Case {
    const char* column;  // table.column
    FieldClass expected;
  };
  const Case cases[] = {
      {"Customers.CompanyName", FieldClass::WideString},   // Text
      {"Categories.Description", FieldClass::WideMemo},    // Memo
      {"Suppliers.HomePage", FieldClass::WideMemo},        // Hyperlink
      {"Orders.OrderID", FieldClass::AutoInc},             // AutoNumber
      {"Orders.EmployeeID", FieldClass::Integer},          // Long Integer
      {"[Order Details].Quantity", FieldClass::Smallint},  // Integer
      {"[Order Details].UnitPrice", FieldClass::BCD},      // Currency
      {"[Order Details].Discount", FieldClass::Float},     // Single
      {"Orders.OrderDate", FieldClass::DateTime},          // Date/Time
      {"Products.Discontinued", FieldClass::Boolean},      // Yes/No
      {"Categories.Picture", FieldClass::Blob},            // OLE Object
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.column);
    const std::string column = k.column;
    const std::string table = column.substr(0, column.rfind('.'));
    auto q = Open("SELECT " + column + " FROM " + table);
    EXPECT_EQ(FieldClassName(q->Fields(0).Class()), FieldClassName(k.expected));
  }
}

TEST_F(DbNorthwindTest, ValuesAreKeptAsAccessHoldsThem) {
  auto q = Open(
      "SELECT c.Address, c.City, o.OrderDate, o.ShippedDate, o.Freight, d.Discount, "
      "d.UnitPrice, length(cat.Picture) "
      "FROM Customers c, Orders o, [Order Details] d, Categories cat "
      "WHERE c.CustomerID = 'CONSH' AND o.OrderID = 10250 AND d.OrderID = 10250 "
      "AND d.ProductID = 51 AND cat.CategoryID = 1");
  EXPECT_EQ(q->Fields(0).AsString(), "Berkeley Gardens\r\n12  Brewery ");
  EXPECT_EQ(q->Fields(1).AsString(), "London");
  EXPECT_EQ(q->Fields(2).AsString(), "1996-07-08");
  EXPECT_EQ(q->Fields(3).AsString(), "1996-07-12");
  EXPECT_EQ(q->Fields(4).AsFloat(), 65.83);
  EXPECT_EQ(q->Fields(5).AsFloat(), static_cast<double>(0.15f));
  EXPECT_EQ(q->Fields(5).AsString(), "0.15");
  EXPECT_EQ(q->Fields(6).AsFloat(), 42.4);
  EXPECT_EQ(q->Fields(7).AsInteger(), 10746);

  auto accents = Open("SELECT City FROM Customers WHERE CustomerID = 'SIMOB'");
  EXPECT_EQ(accents->Fields(0).AsString(), "København");
}

TEST_F(DbNorthwindTest, TextComparesWithoutRegardToCase) {
  auto q = Open("SELECT COUNT(*) FROM customers WHERE country = 'germany'");
  EXPECT_EQ(q->Fields(0).AsInteger(), 11);
  auto like = Open("SELECT COUNT(*) FROM Customers WHERE CompanyName LIKE '%MARKT%'");
  EXPECT_GT(like->Fields(0).AsInteger(), 0);
}

TEST_F(DbNorthwindTest, DatesSortAndCompareAsText) {
  auto q = Open(
      "SELECT MIN(OrderDate), MAX(OrderDate), COUNT(*) FROM Orders "
      "WHERE OrderDate >= '1997-01-01' AND OrderDate < '1998-01-01'");
  // Min and Max of a date are dates: written as a date column is, midnight left out.
  EXPECT_EQ(q->Fields(0).Class(), FieldClass::DateTime);
  EXPECT_EQ(q->Fields(0).AsString(), "1997-01-01");
  EXPECT_EQ(q->Fields(1).AsString(), "1997-12-31");
  EXPECT_EQ(q->Fields(2).AsInteger(), 408);
}

// The country list keeps the column's case-blind comparison through "+": one item for
// "USA" and "usa", shown as the first of them in the table's key order, and "aland"
// before "Zaire"; letters beyond ASCII sort by code point, after every ASCII letter.
TEST(DbCountryList, CaseVariantsAreOneItemInCaseBlindOrder) {
  testing::ScratchDir dir;
  const std::string file = dir.File("countries.db");
  testing::MakeDatabase(file,
                        "CREATE TABLE Customers (CustomerID VARCHAR(5) PRIMARY KEY, "
                        "Country VARCHAR(15) COLLATE NOCASE);"
                        "INSERT INTO Customers VALUES ('A1', 'usa'), ('A2', 'Zaire'), "
                        "('A3', 'USA'), ('A4', 'aland'), ('A5', 'Åland'), ('A6', 'Usa'), "
                        "('A7', 'ALAND'), ('A8', NULL), ('A9', ''), ('B1', 'zaire')");
  TSessionAgent agent("/unused/", DbSettings{file});
  std::vector<std::string> list;
  ASSERT_TRUE(agent.FillList(
      "SELECT DISTINCT Country+'='+Country FROM Customers WHERE Country>'' ORDER BY 1", list));
  const std::vector<std::string> expected = {"aland=aland", "usa=usa", "Zaire=Zaire",
                                             "Åland=Åland"};
  EXPECT_EQ(list, expected);
  // The same rule groups a computed text.
  ASSERT_TRUE(agent.FillList("SELECT Count(*) FROM Customers WHERE Country > '' "
                             "GROUP BY Country & '' ORDER BY 1 DESC",
                             list));
  EXPECT_EQ(list, (std::vector<std::string>{"3", "2", "2", "1"}));
}

// The system's own SQL, in the Jet dialect, through the agent as the page runs it.
TEST_F(DbNorthwindTest, CountryListOfTheFixedSql) {
  TSessionAgent agent("/unused/", DbSettings{APPWEB_TEST_DB});
  std::vector<std::string> list;
  ASSERT_TRUE(agent.FillList(
      "SELECT DISTINCT Country+'='+Country FROM Customers WHERE Country>'' ORDER BY 1", list));
  const std::vector<std::string> countries = {
      "Argentina", "Austria", "Belgium", "Brazil",   "Canada",      "Denmark", "Finland",
      "France",    "Germany", "Ireland", "Italy",    "Mexico",      "Norway",  "Poland",
      "Portugal",  "Spain",   "Sweden",  "Switzerland", "UK",       "USA",     "Venezuela"};
  std::vector<std::string> expected;
  for (const std::string& c : countries) expected.push_back(c + "=" + c);
  EXPECT_EQ(list, expected);
}

}  // namespace
}  // namespace appweb::db
