// Saved queries of an Access file: their Jet texts rebuilt from MSysQueries rows, why some
// cannot be row sources, and the views made of the others (in the order they read each
// other, named as Jet names columns, refused by name with the reason).
#include "db/SavedQueries.h"

#include <gtest/gtest.h>

#include "JetTestDb.h"
#include "db/DbError.h"
#include "db/mdb/SavedQueryText.h"

namespace appweb::db {
namespace {

using mdb::QueryDefinition;
using mdb::QueryRow;
using mdb::RebuildJetText;

// Builds one stored query row in the member order of QueryRow: attribute, flag, a third member
// always true here, two names and an expression. Any part a case leaves out stays empty, and the
// flag stays 0.
QueryRow Row(int attribute, std::string name1 = {}, std::string name2 = {}, std::string expression = {},
             int flag = 0) {
  return QueryRow{attribute, flag, true, std::move(name1), std::move(name2), std::move(expression)};
}

TEST(SavedQueryText, JoinsNestAsAccessNestsThem) {
  // Five inputs and four joins given in Access's order: each join folds the two inputs it
  // names; a join of two inputs already joined adds its condition to that join.
  QueryDefinition q{"Invoices", 0,
                    {Row(5, "Shippers"), Row(5, "Employees"), Row(5, "Customers"), Row(5, "Orders"),
                     Row(5, "Order Details", "od"),
                     Row(6, {}, {}, "Orders.OrderID"), Row(6, "Salesperson", {}, "[FirstName] & \" \" & [LastName]"),
                     Row(7, "Customers", "Orders", "Customers.CustomerID=Orders.CustomerID", 1),
                     Row(7, "Employees", "Orders", "Employees.EmployeeID=Orders.EmployeeID", 2),
                     Row(7, "Orders", "od", "Orders.OrderID=od.OrderID", 3),
                     Row(7, "Customers", "od", "Customers.Region=od.Region", 1),
                     Row(7, "Shippers", "Orders", "Shippers.ShipperID=Orders.ShipVia", 1),
                     Row(8, {}, {}, "Orders.Freight>10"), Row(11, "D", {}, "Orders.OrderID")}};
  // The attributes read off this case: 5 is an input (name, alias), 6 an output column (alias,
  // expression), 7 a join whose flag picks the kind (1 INNER, 2 LEFT, 3 RIGHT), 8 the WHERE, and
  // 11 an ORDER BY term, where "D" makes it DESC. The Customers-od join finds both inputs already
  // inside the Orders-od RIGHT JOIN, so its condition is ANDed there.
  EXPECT_EQ(RebuildJetText(q),
            "SELECT Orders.OrderID, [FirstName] & \" \" & [LastName] AS Salesperson\n"
            "FROM Shippers INNER JOIN ((Employees LEFT JOIN (Customers INNER JOIN Orders ON "
            "Customers.CustomerID=Orders.CustomerID) ON Employees.EmployeeID=Orders.EmployeeID) RIGHT JOIN "
            "[Order Details] AS od ON (Orders.OrderID=od.OrderID) AND (Customers.Region=od.Region)) ON "
            "Shippers.ShipperID=Orders.ShipVia\n"
            "WHERE Orders.Freight>10\n"
            "ORDER BY Orders.OrderID DESC;");
}

TEST(SavedQueryText, EveryKindOfQuery) {
  struct Case {
    const char* what;
    // In a union each member's second name slot holds its member name and its expression holds the
    // text. A CR LF inside a member becomes LF, and members join with UNION when an attribute 3
    // row carries flag 2, or with UNION ALL when there is none.
    QueryDefinition query;
    const char* text;
  };
  // The second member of each definition is the query type: 0 select, 128 union, 16 crosstab, 80
  // make-table, 64 append, 48 update and 32 delete. Attribute 2 rows declare parameters, with the
  // flag giving the type (8 DateTime, 10 Text), and attributes 9 and 10 give GROUP BY and HAVING.
  const Case cases[] = {
      {"predicates, parameters, grouping",
       {"q", 0,
        {Row(2, "[Start Date]", {}, {}, 8), Row(2, "Who", {}, {}, 10), Row(3, "10", {}, {}, 16 | 32 | 8 | 4),
         Row(5, "Order Details"), Row(6, {}, {}, "OrderID"), Row(6, "Total", {}, "Sum(Quantity)"),
         Row(9, {}, {}, "OrderID"), Row(10, {}, {}, "Sum(Quantity)>5"), Row(11, {}, {}, "OrderID")}},
       "PARAMETERS [Start Date] DateTime, Who Text;\n"
       "SELECT DISTINCTROW TOP 10 PERCENT OrderID, Sum(Quantity) AS Total\nFROM [Order Details]\n"
       "GROUP BY OrderID\nHAVING Sum(Quantity)>5\nORDER BY OrderID\nWITH OWNERACCESS OPTION;"},
      {"select star with an alias",
       {"q", 0, {Row(3, {}, {}, {}, 1 | 2), Row(5, "Orders", "o")}},
       "SELECT DISTINCT *\nFROM Orders AS o;"},
      {"union: distinct rows, members with CR LF inside",
       {"q", 128,
        {Row(1, {}, {}, {}, 9), Row(3, {}, {}, {}, 2), Row(5, {}, "X7YZ_____1", "SELECT City FROM Customers\r\n"),
         Row(5, {}, "X7YZ_____2", "SELECT City\r\nFROM Suppliers"), Row(11, {}, {}, "City")}},
       "SELECT City FROM Customers\nUNION SELECT City\nFROM Suppliers\nORDER BY City;"},
      {"union all",
       {"q", 128, {Row(5, {}, "a", "SELECT 1"), Row(5, {}, "b", "SELECT 2")}},
       "SELECT 1\nUNION ALL SELECT 2;"},
      {"crosstab: value, row headings, column heading",
       {"q", 16,
        {Row(5, "Orders"), Row(6, "Amount", {}, "Sum(Freight)", 0), Row(6, {}, {}, "CustomerID", 2),
         Row(6, {}, {}, "Year(OrderDate)", 1), Row(9, {}, {}, "CustomerID", 2), Row(9, {}, {}, "Year(OrderDate)", 1)}},
       "TRANSFORM Sum(Freight) AS Amount\nSELECT CustomerID\nFROM Orders\nGROUP BY CustomerID\n"
       "PIVOT Year(OrderDate);"},
      {"make-table",
       {"q", 80, {Row(1, "Archive", {}, {}, 2), Row(5, "Orders"), Row(6, {}, {}, "*")}},
       "SELECT * INTO Archive\nFROM Orders;"},
      {"append",
       {"q", 64, {Row(1, "Archive", {}, {}, 3), Row(5, "Orders"), Row(6, "OrderID", {}, "Orders.OrderID")}},
       "INSERT INTO Archive ( OrderID )\nSELECT Orders.OrderID\nFROM Orders;"},
      {"update",
       {"q", 48, {Row(1, {}, {}, {}, 4), Row(5, "Orders"), Row(6, "Freight", {}, "0"), Row(8, {}, {}, "OrderID=1")}},
       "UPDATE Orders SET Freight = 0\nWHERE OrderID=1;"},
      {"delete",
       {"q", 32, {Row(1, {}, {}, {}, 5), Row(5, "Orders"), Row(8, {}, {}, "OrderID=1")}},
       "DELETE *\nFROM Orders\nWHERE OrderID=1;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // In the crosstab case the attribute 6 flag sorts the columns: 0 is the TRANSFORM value, 2 a
    // row heading in SELECT and GROUP BY, and 1 the PIVOT column, which GROUP BY leaves out.
    EXPECT_EQ(RebuildJetText(c.query), c.text);
  }
}

TEST(SavedQueries, RefusalsSayWhy) {
  struct Case {
    const char* name;
    const char* jet;
    const char* reason;  // "" for a row source
  };
  // A ~sq_ prefix refuses an otherwise plain select. Forms! references count with or without
  // brackets, but quoted text and a lone [Forms] column do not, an INTO inside a subquery is not a
  // make-table, and keywords are found in lower case too.
  const Case cases[] = {
      {"Order Subtotals", "SELECT OrderID, Sum(Quantity) AS Q FROM [Order Details] GROUP BY OrderID;", ""},
      {"u", "SELECT City FROM Customers\nUNION SELECT City FROM Suppliers;", ""},
      {"~sq_fCustomers", "SELECT * FROM Customers;", "hidden query"},
      {"p", "PARAMETERS [Start] DateTime;\nSELECT * FROM Orders WHERE OrderDate > [Start];", "parameter values"},
      {"f", "SELECT * FROM Invoices WHERE OrderID=Forms!Orders![OrderID];", "open form or report"},
      {"f2", "SELECT * FROM Invoices WHERE OrderID=[Forms]![Orders]![OrderID];", "open form or report"},
      {"not a form", "SELECT 'Forms!x' AS a, [Forms] FROM t;", ""},
      {"x", "TRANSFORM Sum(Freight) SELECT CustomerID FROM Orders GROUP BY CustomerID PIVOT ShipVia;", "crosstab"},
      {"a", "INSERT INTO Archive ( OrderID ) SELECT OrderID FROM Orders;", "action query (INSERT)"},
      {"m", "SELECT * INTO Archive FROM Orders;", "make-table"},
      {"sub", "SELECT * FROM Orders WHERE OrderID IN (SELECT OrderID INTO x FROM y);", ""},
      {"d", "delete * from Orders;", "action query (DELETE)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reason = SavedQueryRefusal(c.name, c.jet);
    // Reasons are matched as substrings, since the expected text is only a key phrase of the
    // refusal.
    if (*c.reason == '\0') {
      EXPECT_EQ(reason, "");
    } else {
      EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
  }
}

TEST(SavedQueries, ViewsInTheOrderTheyReadEachOtherAndRefusalsByName) {
  testing::JetTestDb db;
  db.RunSql("CREATE TABLE Customers (CustomerID TEXT, CompanyName TEXT, City TEXT)");
  db.RunSql("CREATE TABLE Shippers (ShipperID INTEGER, CompanyName TEXT)");
  db.RunSql("INSERT INTO Customers VALUES ('ALFKI', 'Alfreds', 'Berlin'), ('BONAP', 'Bon app''', 'Marseille')");
  db.RunSql("INSERT INTO Shippers VALUES (1, 'Speedy')");
  const std::vector<SavedQuery> queries = {
      {"Berlin Names", "SELECT Upper([CompanyName]) AS Name FROM [Berlin Customers];"},  // reads the next
      {"Berlin Customers", "SELECT * FROM Customers WHERE City=\"Berlin\";"},
      {"Both Names", "SELECT Customers.CompanyName, Shippers.CompanyName, ShipperID FROM Customers, Shippers;"},
      {"Broken", "SELECT NoSuchColumn FROM Customers;"},
      {"Over Broken", "SELECT * FROM Broken;"},
      {"Sales by Year", "PARAMETERS [Start] DateTime;\nSELECT * FROM Customers;"},
      // translated with the types of what they read, a view made after them included
      {"Towns Numbered", "SELECT * FROM [Later Towns] WHERE Town = 5;"},
      {"Later Towns", "SELECT City AS Town FROM Customers;"},
      {"Ids Numbered", "SELECT * FROM Customers WHERE CustomerID < 5;"},
  };
  // The third argument names tables that could not be read, with the reason ExplainEngineError
  // later reports for each. Outcomes come back one per query in input order, even though Berlin
  // Names reads Berlin Customers, which is listed after it.
  const std::vector<SavedQueryOutcome> outcomes =
      InstallSavedQueries(db.Handle(), queries, {{"Damaged", "a page of it cannot be read"}});
  ASSERT_EQ(outcomes.size(), queries.size());
  EXPECT_EQ(outcomes[0].refusal, "");
  EXPECT_EQ(outcomes[1].refusal, "");
  EXPECT_EQ(outcomes[2].refusal, "");
  // Broken fails in the engine, and Over Broken then finds no table of that name, since a refused
  // query leaves no view behind.
  EXPECT_EQ(outcomes[3].refusal, "it cannot be run here: no such column: NoSuchColumn");
  EXPECT_NE(outcomes[4].refusal.find("no such table"), std::string::npos) << outcomes[4].refusal;
  EXPECT_EQ(outcomes[5].refusal, "it asks for parameter values when it runs");
  EXPECT_EQ(outcomes[7].refusal, "");
  // Towns Numbered and Ids Numbered both compare a text column with 5. Towns Numbered reads a view
  // listed after it and is still translated with Town's text type, so both get the same mismatch
  // refusal.
  for (std::size_t i : {6u, 8u}) {
    EXPECT_EQ(outcomes[i].refusal,
              "its text cannot be translated: Data type mismatch in criteria expression.");
  }

  EXPECT_EQ(db.Rows("SELECT * FROM [Berlin Names]"), "ALFREDS");
  std::string names;
  // View names resolve without regard to case. Where two inputs share a column name, the output
  // keeps each table's qualifier, while ShipperID stays bare; cells are joined by | and rows by a
  // newline.
  EXPECT_EQ(db.Rows("SELECT * FROM [both names]", &names), "Alfreds|Speedy|1\nBon app'|Speedy|1");
  EXPECT_EQ(names, "Customers.CompanyName|Shippers.CompanyName|ShipperID");

  // Runs a statement and, if the engine raises DbError, turns its message into the sentence
  // ExplainEngineError gives; a statement that succeeds yields "no error".
  const auto explain = [&](const char* sql) {
    try {
      db.Rows(sql);
    } catch (const DbError& e) {
      return ExplainEngineError(db.Handle(), e.what());
    }
    return std::string("no error");
  };
  // Refused views and unreadable tables are named as the statement wrote them, 'sales BY year'
  // here, followed by the refusal and a closing period. An unknown name keeps the engine's own
  // message.
  EXPECT_EQ(explain("SELECT * FROM [sales BY year]"),
            "The saved query 'sales BY year' cannot be used here: it asks for parameter values when it runs.");
  EXPECT_EQ(explain("SELECT * FROM Customers WHERE CustomerID IN (SELECT CustomerID FROM Broken)"),
            "The saved query 'Broken' cannot be used here: it cannot be run here: no such column: NoSuchColumn.");
  EXPECT_EQ(explain("SELECT * FROM Damaged"),
            "The table 'Damaged' could not be read from the Access file: a page of it cannot be read.");
  EXPECT_EQ(explain("SELECT * FROM Nowhere"), "no such table: Nowhere");
}

TEST(SavedQueries, TextFormRoundTrips) {
  const std::vector<SavedQuery> queries = {{"A b", "SELECT 1\nFROM t;"}, {"~sq_x", "SELECT [x]\n;"}};
  const std::string text = WriteSavedQueries(queries);
  // Each query is written as its bracketed name on a line, then its text, then a blank line.
  // Reading restores the names and texts exactly, and text that does not open with a bracketed
  // name throws DbError.
  EXPECT_EQ(text, "[A b]\nSELECT 1\nFROM t;\n\n[~sq_x]\nSELECT [x]\n;\n\n");
  const std::vector<SavedQuery> back = ReadSavedQueries(text);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].name, "A b");
  EXPECT_EQ(back[0].jet, "SELECT 1\nFROM t;");
  EXPECT_EQ(back[1].jet, "SELECT [x]\n;");
  EXPECT_THROW(ReadSavedQueries("SELECT 1;\n"), DbError);
}

}  // namespace
}  // namespace appweb::db
