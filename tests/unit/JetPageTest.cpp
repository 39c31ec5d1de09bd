// The paging plan of the dialect layer: which data queries are proven to have as many
// rows as their count, for the texts the two services send (the WHERE and table texts
// are the user's, so a clause can hide in either), and the tables whose keys make the
// order total.
#include <gtest/gtest.h>

#include "db/JetPage.h"

namespace appweb::db {
namespace {

struct PlanCase {
  const char* table;
  const char* columns;
  const char* where;
  const char* orderBy;
  bool sameRows;
  int keySources;  // tables whose key breaks ties; -1: do not check
};

std::string Count(const PlanCase& c) {
  std::string sql = std::string("SELECT COUNT(*) AS TotalCount FROM ") + c.table;
  if (*c.where != '\0') sql += std::string(" WHERE ") + c.where;
  return sql;
}

std::string Data(const PlanCase& c) {
  std::string sql = std::string("SELECT ") + c.columns + " FROM " + c.table;
  if (*c.where != '\0') sql += std::string(" WHERE ") + c.where;
  return sql + " ORDER BY " + (*c.orderBy != '\0' ? c.orderBy : "1");
}

TEST(JetPagePlan, ProvesTheRowCountOnlyWhereTheTextsShowIt) {
  const PlanCase cases[] = {
      {"big", "*", "", "", true, 1},
      {"customers", "*", " Country='Germany' AND  CompanyName LIKE '%a%'", "", true, 1},
      {"big", "id, name", "price > 500", "price DESC", true, 1},
      {"[Order Details]", "*", "", "OrderID", true, 1},
      {"big AS b", "b.*", "", "b.price", true, 1},
      {"Orders o INNER JOIN Customers c ON o.CustomerID = c.CustomerID", "o.OrderID, c.CompanyName",
       "", "2", true, 2},
      {"(Orders INNER JOIN Employees ON Orders.EmployeeID = Employees.EmployeeID) LEFT JOIN "
       "Shippers ON Orders.ShipVia = Shippers.ShipperID",
       "*", "", "", true, 3},
      {"(SELECT * FROM big LIMIT 20 OFFSET 999980)", "*", "", "", true, 0},
      {"Invoices", "*", "", "", true, 1},  // a view: the backend finds no key
      // the data query's own level changes the number of rows
      {"customers", "DISTINCT Country", "", "", false, -1},
      {"customers", "DISTINCTROW Country", "", "", false, -1},
      {"orders", "TOP 5 *", "", "", false, -1},
      {"orders", "TOP 10 PERCENT *", "", "", false, -1},
      {"orders", "ShipVia, Count(*)", "", "", false, -1},
      {"orders", "Count(*)", "", "", false, -1},
      {"orders", "Sum(Freight)", "Freight > 10", "", false, -1},
      {"orders", "*", "1=1 GROUP BY ShipVia", "", false, -1},
      {"orders", "ShipVia", "1=1 GROUP BY ShipVia HAVING Count(*) > 1", "", false, -1},
      {"orders GROUP BY ShipVia", "ShipVia", "", "", false, -1},
      {"orders", "*", "1=1 UNION SELECT * FROM orders", "", false, -1},
      {"orders", "OrderID", "", "1 LIMIT 5", false, -1},
      {"orders", "*", "", "Count(*)", false, -1},
      // a column or order term that is computed could fail on a row outside the page
      {"orders", "OrderID, Freight * 2", "", "", false, -1},
      {"orders", "CInt(ShipPostalCode)", "", "", false, -1},
      {"orders", "*", "", "Freight * 2", false, -1},
      {"orders", "*, 1", "", "", false, -1},
      // not one SELECT the layer reads: nothing is proven, the query reports its error
      {"orders", "*", "OrderID = ", "", false, -1},
      {"orders", "*", "1=1; DELETE FROM orders", "", false, -1},
  };
  for (const PlanCase& c : cases) {
    const PagePlan plan = PlanPage(Count(c), Data(c));
    EXPECT_EQ(plan.sameRows, c.sameRows) << Data(c);
    if (c.keySources >= 0) {
      EXPECT_EQ(static_cast<int>(plan.keySources.size()), c.keySources) << Data(c);
    }
  }
}

TEST(JetPagePlan, TheCountMustBeTheSameRowSourceAndCondition) {
  EXPECT_TRUE(PlanPage("SELECT COUNT(*) AS TotalCount FROM orders WHERE ShipVia = 1",
                       "SELECT * FROM orders WHERE ShipVia = 1 ORDER BY 1").sameRows);
  EXPECT_FALSE(PlanPage("SELECT COUNT(*) AS TotalCount FROM orders WHERE ShipVia = 2",
                        "SELECT * FROM orders WHERE ShipVia = 1 ORDER BY 1").sameRows);
  EXPECT_FALSE(PlanPage("SELECT COUNT(*) AS TotalCount FROM customers",
                        "SELECT * FROM orders ORDER BY 1").sameRows);
  EXPECT_FALSE(PlanPage("SELECT COUNT(*) AS N FROM orders", "SELECT * FROM orders ORDER BY 1").sameRows);
  EXPECT_FALSE(PlanPage("", "SELECT * FROM orders ORDER BY 1").sameRows);
  // Only the outermost level counts: a derived table may aggregate.
  EXPECT_TRUE(PlanPage("SELECT COUNT(*) AS TotalCount FROM (SELECT ShipVia, Count(*) AS n FROM "
                       "orders GROUP BY ShipVia)",
                       "SELECT * FROM (SELECT ShipVia, Count(*) AS n FROM orders GROUP BY ShipVia) "
                       "ORDER BY 1").sameRows);
}

TEST(JetPagePlan, TheOrderIsMadeTotalByEachTablesKeyInTheTranslation) {
  const PagePlan plan = PlanPage("SELECT COUNT(*) AS TotalCount FROM [Order Details] AS d",
                                 "SELECT * FROM [Order Details] AS d ORDER BY OrderID");
  ASSERT_EQ(plan.keySources.size(), 1u);
  EXPECT_EQ(plan.keySources[0].table, "Order Details");
  EXPECT_EQ(plan.keySources[0].qualifier, "d");
  EXPECT_EQ(PlannedSql(plan, {"d.rowid"}, 20, 40),
            "SELECT * FROM \"Order Details\" AS d ORDER BY OrderID, d.rowid LIMIT 20 OFFSET 40");
  const PagePlan unaliased = PlanPage("", "SELECT OrderID FROM main.[Order Details] ORDER BY 1 DESC");
  ASSERT_EQ(unaliased.keySources.size(), 1u);
  EXPECT_EQ(unaliased.keySources[0].schema, "main");
  EXPECT_EQ(unaliased.keySources[0].qualifier, "main.\"Order Details\"");
  // Turned, every term and key goes the other way: the same order read from its end.
  const PagePlan mixed = PlanPage("", "SELECT * FROM Orders o ORDER BY ShipVia DESC, o.Freight ASC, 3");
  EXPECT_EQ(PlannedSql(mixed, {"o.rowid"}, 20, 0, true),
            "SELECT * FROM Orders AS o ORDER BY ShipVia, o.Freight DESC, 3 DESC, o.rowid DESC "
            "LIMIT 20 OFFSET 0");
}

}  // namespace
}  // namespace appweb::db
