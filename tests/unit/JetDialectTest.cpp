// The Jet dialect layer, checked by what the translated SQL gives on Northwind: the
// program's own SQL, the dialect's constructs, text that must come through untouched,
// the errors, and the guarantees the backend's one-statement check relies on.
#include <random>

#include "JetTestDb.h"
#include "db/AccessTypeRules.h"
#include "db/Connection.h"
#include "db/sqlite/SqliteCatalog.h"
#include "services/QueryPage.h"

namespace appweb::db {
namespace {

using testing::JetTestDb;

class JetDialect : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { db_ = std::make_unique<JetTestDb>(APPWEB_TEST_DB); }
  static void TearDownTestSuite() { db_.reset(); }
  static std::unique_ptr<JetTestDb> db_;
};
std::unique_ptr<JetTestDb> JetDialect::db_;

TEST_F(JetDialect, TheProgramsOwnSqlKeepsItsMeaning) {
  std::string names;
  const std::string countries =
      db_->Rows("SELECT DISTINCT Country+'='+Country FROM Customers WHERE Country>'' ORDER BY 1",
                &names);
  EXPECT_EQ(names, "Expr1000");
  EXPECT_EQ(countries,
            "Argentina=Argentina\nAustria=Austria\nBelgium=Belgium\nBrazil=Brazil\nCanada=Canada\n"
            "Denmark=Denmark\nFinland=Finland\nFrance=France\nGermany=Germany\nIreland=Ireland\n"
            "Italy=Italy\nMexico=Mexico\nNorway=Norway\nPoland=Poland\nPortugal=Portugal\n"
            "Spain=Spain\nSweden=Sweden\nSwitzerland=Switzerland\nUK=UK\nUSA=USA\n"
            "Venezuela=Venezuela");

  EXPECT_EQ(db_->Rows("SELECT COUNT(*) AS TotalCount FROM customers WHERE  Country='Germany' AND  "
                      "CompanyName LIKE '%ab''c%'",
                      &names),
            "0");
  EXPECT_EQ(names, "TotalCount");
  EXPECT_EQ(db_->Rows("SELECT COUNT(*) AS TotalCount FROM customers WHERE  Country='Germany' AND  "
                      "CompanyName LIKE '%f%'"),
            "2");
  EXPECT_EQ(db_->Rows("SELECT COUNT(*) AS TotalCount FROM customers"), "91");
  EXPECT_EQ(db_->Rows("SELECT COUNT(*) AS TotalCount FROM orders"), "830");

  const std::string all = db_->Rows("SELECT * FROM customers ORDER BY 1", &names);
  EXPECT_EQ(names, "CustomerID|CompanyName|ContactName|ContactTitle|Address|City|Region|"
                   "PostalCode|Country|Phone|Fax");
  EXPECT_EQ(all.substr(0, 26), "ALFKI|Alfreds Futterkiste|");
  EXPECT_NE(all.find("\nWOLZA|Wolski  Zajazd|"), std::string::npos);
  EXPECT_EQ(db_->Rows("SELECT Count(*) FROM (SELECT * FROM customers ORDER BY 1)"), "91");
}

// Each Jet text against the rows it gives on Northwind.
TEST_F(JetDialect, ConstructsGiveJetsRows) {
  struct Case {
    const char* jet;
    const char* rows;
  };
  const Case cases[] = {
      // TOP, with ORDER BY, PERCENT (rounded up) and inside UNION members
      {"SELECT TOP 3 OrderID, Freight FROM Orders ORDER BY Freight DESC",
       "10540|1007.64\n10372|890.78\n11030|830.75"},
      {"SELECT Count(*) FROM (SELECT TOP 1 PERCENT OrderID FROM Orders ORDER BY OrderID)", "9"},
      {"SELECT Count(*) FROM (SELECT TOP 10 PERCENT * FROM Customers)", "10"},
      {"SELECT Max(OrderID) FROM (SELECT TOP 5 PERCENT OrderID FROM Orders ORDER BY OrderID)",
       "10289"},
      {"SELECT TOP 2 ShipperID FROM Shippers UNION ALL SELECT TOP 1 ShipperID FROM Shippers "
       "ORDER BY 1",
       "1\n1\n2"},
      {"SELECT TOP 2 ShipperID FROM Shippers UNION SELECT ShipperID FROM Shippers WHERE "
       "ShipperID=3 ORDER BY 1 DESC",
       "3\n2\n1"},
      // #dates# in the forms Access accepts, compared with stored dates
      {"SELECT OrderID FROM Orders WHERE OrderDate = #7/4/1996#", "10248"},
      {"SELECT OrderID FROM Orders WHERE OrderDate = #1996-07-04#", "10248"},
      {"SELECT OrderID FROM Orders WHERE OrderDate = #07/04/96 00:00#", "10248"},
      {"SELECT OrderID FROM Orders WHERE OrderDate = #July 4, 1996#", "10248"},
      {"SELECT OrderID FROM Orders WHERE OrderDate = #4-Jul-1996 12:00:00 AM#", "10248"},
      {"SELECT OrderID FROM Orders WHERE OrderDate Between #7/4/1996# And #7/8/1996# ORDER BY 1",
       "10248\n10249\n10250\n10251"},
      {"SELECT Count(*) FROM Orders WHERE OrderDate >= #1/1/1998#", "270"},
      {"SELECT Count(*) FROM Orders WHERE Year(OrderDate) = 1997", "408"},
      // Yes/No is -1/0: True and False, Not, a condition as a value
      {"SELECT Count(*) FROM Products WHERE Discontinued = True", "8"},
      {"SELECT Count(*) FROM Products WHERE Discontinued = False", "69"},
      {"SELECT Count(*) FROM Products WHERE Not Discontinued", "69"},
      {"SELECT Count(*) FROM Products WHERE Discontinued", "8"},
      {"SELECT Country='Germany', Not Country='Germany' FROM Customers WHERE CustomerID='ALFKI'",
       "-1|0"},
      // "+" joins texts (Null gives Null) and adds numbers; "&" joins with Null as empty
      {"SELECT Count(*) FROM Customers WHERE Region + 'x' Is Null", "60"},
      {"SELECT Count(*) FROM Customers WHERE Region & 'x' Is Null", "0"},
      {"SELECT OrderID + ShipVia, Freight + 1, ShipName + ShipCity FROM Orders WHERE OrderID=10248",
       "10251|33.38|Vins et alcools ChevalierReims"},
      {"SELECT OrderDate + 1, OrderDate - 1, ShippedDate - OrderDate FROM Orders WHERE "
       "OrderID=10248",
       "1996-07-05 00:00:00|1996-07-03 00:00:00|12.0"},
      {"SELECT LastName & ', ' & FirstName FROM Employees WHERE EmployeeID = 1", "Davolio, Nancy"},
      // names: [brackets], aliases, table!column, sub-query columns named Expr1000
      {"SELECT Format([Order Details].[UnitPrice] * [Quantity], 'Fixed') FROM [Order Details] "
       "WHERE OrderID=10248 AND ProductID=11",
       "168.00"},
      {"SELECT Customers!CompanyName FROM Customers WHERE Customers!CustomerID='ALFKI'",
       "Alfreds Futterkiste"},
      {"SELECT Expr1000 FROM (SELECT Count(*) FROM Orders)", "830"},
      {"SELECT x.Expr1000 FROM (SELECT Country, Country & '!' FROM Customers WHERE "
       "CustomerID='ALFKI') x",
       "Germany!"},
      // joins, Jet's parenthesised form included
      {"SELECT c.CompanyName, od.ProductID FROM (Customers c INNER JOIN Orders o ON "
       "c.CustomerID = o.CustomerID) INNER JOIN [Order Details] od ON o.OrderID = od.OrderID "
       "WHERE o.OrderID = 10248 ORDER BY 2",
       "Wilman Kala|11\nWilman Kala|42\nWilman Kala|72"},
      {"SELECT Count(*) FROM Customers c LEFT JOIN Orders o ON c.CustomerID = o.CustomerID "
       "WHERE o.OrderID Is Null",
       "2"},
      {"SELECT Count(*) FROM Orders o RIGHT OUTER JOIN Customers c ON c.CustomerID = "
       "o.CustomerID",
       "832"},
      // sub-queries
      {"SELECT CustomerID FROM Customers WHERE CustomerID NOT IN (SELECT CustomerID FROM Orders) "
       "ORDER BY 1",
       "FISSA\nPARIS"},
      {"SELECT CustomerID FROM Customers c WHERE EXISTS (SELECT * FROM Orders o WHERE "
       "o.CustomerID = c.CustomerID AND Freight > 800) ORDER BY 1",
       "QUEEN\nQUICK\nSAVEA"},
      {"SELECT Count(*) FROM Customers WHERE CustomerID = ANY (SELECT CustomerID FROM Orders)",
       "89"},
      {"SELECT Count(*) FROM Customers WHERE CustomerID <> ALL (SELECT CustomerID FROM Orders)",
       "2"},
      {"SELECT (SELECT Count(*) FROM Orders) - (SELECT Count(*) FROM Customers)", "739"},
      // grouping, DISTINCTROW, LIKE with ANSI wildcards, IN, Between, Is Null
      {"SELECT Country, Count(*) FROM Suppliers GROUP BY Country HAVING Count(*) >= 3 ORDER BY 1",
       "France|3\nGermany|3\nUSA|4"},
      {"SELECT DISTINCTROW Count(*) FROM Customers WHERE Country = 'Spain'", "5"},
      {"SELECT Count(*) FROM Customers WHERE CompanyName Like 'A_a%'", "1"},
      {"SELECT Count(*) FROM Customers WHERE CompanyName Not Like '%a%'", "16"},
      {"SELECT Count(*) FROM Customers WHERE Country In ('Mexico', 'Peru')", "5"},
      {"SELECT Count(*) FROM Orders WHERE ShippedDate Is Null", "21"},
      {"SELECT Count(*) FROM Orders WHERE ShippedDate Is Not Null And Not (Freight Between 10 "
       "And 20)",
       "722"},
      {"TABLE Shippers", "1|Speedy Express|(503) 555-9831\n2|United Package|(503) 555-3199\n"
                         "3|Federal Shipping|(503) 555-9931"},
      {"(SELECT ShipperID FROM Shippers) UNION (SELECT ShipperID FROM Shippers) ORDER BY 1",
       "1\n2\n3"},
      // built-in functions on data
      {"SELECT Len(CompanyName), Left(CompanyName,4), Right(CompanyName,3), Mid(CompanyName,2,3), "
       "InStr(CompanyName,'F'), UCase(City), LCase(City) FROM Customers WHERE CustomerID='ALFKI'",
       "19|Alfr|ste|lfr|3|BERLIN|berlin"},
      {"SELECT Year(OrderDate), Month(OrderDate), Day(OrderDate), Format(OrderDate,'dd/mm/yyyy'), "
       "Format(OrderDate,'mmmm'), Format(Freight,'Currency') FROM Orders WHERE OrderID=10248",
       "1996|7|4|04/07/1996|July|$32.38"},
      {"SELECT Format(Sum(UnitPrice*Quantity*(1-Discount)),'Standard') FROM [Order Details] "
       "WHERE OrderID=10248",
       "440.00"},
      {"SELECT IIf(Region Is Null, 'none', Region), Nz(Region), Nz(Region, 'x') FROM Customers "
       "WHERE CustomerID='ALFKI'",
       "none||x"},
      {"SELECT DateDiff('yyyy', BirthDate, HireDate) FROM Employees WHERE EmployeeID = 2", "40"},
      {"SELECT First(OrderID), Last(OrderID), Min(OrderDate) FROM Orders",
       "10248|11077|1996-07-04 00:00:00"},
      {"SELECT Count(*) FROM Customers WHERE CompanyName = 'ALFREDS FUTTERKISTE'", "1"},
      {"SELECT Count(*) FROM Customers WHERE Left(CompanyName, 3) = 'alf'", "1"},
      {"SELECT Count(*) FROM Customers WHERE Country & '' In ('germany', 'AUSTRIA')", "13"},
      // saved queries of the Access edition, as Access writes them, with Access's figures
      {"SELECT DISTINCTROW Categories.CategoryName, Products.ProductName, "
       "Sum(CCur([Order Details].[UnitPrice]*[Quantity]*(1-[Discount])/100)*100) AS "
       "ProductSales FROM (Categories INNER JOIN Products ON Categories.CategoryID = "
       "Products.CategoryID) INNER JOIN (Orders INNER JOIN [Order Details] ON Orders.OrderID = "
       "[Order Details].OrderID) ON Products.ProductID = [Order Details].ProductID WHERE "
       "(((Orders.ShippedDate) Between #1/1/1997# And #12/31/1997#)) AND Products.ProductID In "
       "(1, 38) GROUP BY Categories.CategoryName, Products.ProductName;",
       "Beverages|Chai|4887.0\nBeverages|Côte de Blaye|46563.09"},
      {"SELECT Count(*) FROM (SELECT Orders.ShipName, [FirstName] & \" \" & [LastName] AS "
       "Salesperson FROM Shippers INNER JOIN (Products INNER JOIN ((Employees INNER JOIN "
       "(Customers INNER JOIN Orders ON Customers.CustomerID = Orders.CustomerID) ON "
       "Employees.EmployeeID = Orders.EmployeeID) INNER JOIN [Order Details] ON Orders.OrderID "
       "= [Order Details].OrderID) ON Products.ProductID = [Order Details].ProductID) ON "
       "Shippers.ShipperID = Orders.ShipVia)",
       "2155"},
      {"SELECT Customers.CompanyName, \"Customers\" AS Relationship FROM Customers WHERE "
       "City='London' AND CompanyName < 'C' UNION SELECT Suppliers.CompanyName, \"Suppliers\" "
       "FROM Suppliers WHERE City='London' ORDER BY CompanyName;",
       "Around the Horn|Customers\nB's Beverages|Customers\nExotic Liquids|Suppliers"},
      {"SELECT [Order Details].OrderID, Sum(CCur([UnitPrice]*[Quantity]*(1-[Discount])/100)*100) "
       "AS Subtotal FROM [Order Details] GROUP BY [Order Details].OrderID HAVING "
       "[Order Details].OrderID < 10250",
       "10248|440.0\n10249|1863.4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jet);
    try {
      EXPECT_EQ(db_->Rows(c.jet), c.rows) << TranslateJet(c.jet);
    } catch (const DbError& e) {
      ADD_FAILURE() << e.what() << "\n" << TranslateJet(c.jet);
    }
  }
}

TEST_F(JetDialect, UnnamedComputedColumnsAreNamedAsJetNamesThem) {
  struct Case {
    const char* jet;
    const char* names;
  };
  const Case cases[] = {
      {"SELECT CustomerID, Customers.Country, [City], Len(City), 1, Country & '' FROM Customers",
       "CustomerID|Country|City|Expr1000|Expr1001|Expr1002"},
      {"SELECT Count(*) AS TotalCount, Sum(Freight), Avg(Freight) AS a FROM Orders",
       "TotalCount|Expr1000|a"},
      {"SELECT OrderID+0 AS Expr1000, OrderID*2 FROM Orders", "Expr1000|Expr1001"},
      {"SELECT (Country) FROM Customers", "Expr1000"},
      {"SELECT *, Len(Phone) FROM Shippers", "ShipperID|CompanyName|Phone|Expr1000"},
      {"SELECT Count(*) FROM Shippers UNION SELECT 5", "Expr1000"},
      {"SELECT CompanyName AS [Name of \"firm\"] FROM Shippers", "Name of \"firm\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jet);
    std::string names;
    db_->Rows(c.jet, &names);
    EXPECT_EQ(names, c.names);
  }
}

// Literals and bracketed names reach the engine exactly as written, whatever they hold.
TEST_F(JetDialect, TextInLiteralsAndBracketsIsNeverRewritten) {
  struct Case {
    const char* jet;
    const char* value;
  };
  const Case cases[] = {
      {"SELECT 'a+b & c [x] #1/1/2000# \"q\" Mod -- /* */ True SELECT TOP 5'",
       "a+b & c [x] #1/1/2000# \"q\" Mod -- /* */ True SELECT TOP 5"},
      {"SELECT \"it's \"\"ok\"\" -- [y] 'z' Null\"", "it's \"ok\" -- [y] 'z' Null"},
      {"SELECT 'a;b'; ", "a;b"},
      {"SELECT 'x''; DROP TABLE Customers; --'", "x'; DROP TABLE Customers; --"},
      {"SELECT 'Luleå 合计 ü'", "Luleå 合计 ü"},
      {"SELECT '  trailing blanks  '", "  trailing blanks  "},
      {"SELECT 'line\r\nbreak'", "line\r\nbreak"},
      {"SELECT ''", ""},
      {"SELECT \"\"", ""},
      {"SELECT '#' & \"#\" & '[' & ']'", "##[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jet);
    EXPECT_EQ(db_->Rows(c.jet), c.value) << TranslateJet(c.jet);
  }
  // Bracketed names, with blanks, quotes and operators, name the column exactly.
  const char* odd[] = {"a+b", "c \"d\" e", "Mod -- x", "#1/1/2000#", "it's", "合计"};
  for (const char* name : odd) {
    SCOPED_TRACE(name);
    std::string names;
    EXPECT_EQ(db_->Rows(std::string("SELECT CompanyName AS [") + name +
                            "] FROM Shippers WHERE ShipperID = 1",
                        &names),
              "Speedy Express");
    EXPECT_EQ(names, name);
  }
  // Keywords and operators inside names of the data are names.
  EXPECT_EQ(db_->Rows("SELECT Count([Order Details].OrderID) FROM [Order Details]"), "2155");
}

TEST_F(JetDialect, TextThatIsNotJetIsRefusedWithAClearMessage) {
  struct Case {
    const char* jet;
    const char* message;  // a part of the message
  };
  const Case cases[] = {
      {"SELECT 'unclosed", "text in ' ' not closed"},
      {"SELECT \"unclosed", "not closed"},
      {"SELECT [unclosed FROM Customers", "name in [ ] not closed"},
      {"SELECT #7/4/1996", "date in # # not closed"},
      {"SELECT #13/45/1996#", "Syntax error in date"},
      {"SELECT #2/30/1996#", "Syntax error in date"},
      {"SELECT #yesterday#", "Syntax error in date"},
      {"SELECT Left('abc')", "Wrong number of arguments used with function Left"},
      {"SELECT IIf(1, 2)", "Wrong number of arguments used with function IIf"},
      {"SELECT Mid('a', 1, 2, 3)", "it takes 2 to 3, not 4"},
      {"SELECT Switch(1, 2, 3)", "(in pairs)"},
      {"SELECT Now(1)", "Wrong number of arguments"},
      {"SELECT * FROM", "expected a table name"},
      {"SELECT (1", "expected ')'"},
      {"SELECT 1 +", "an expression is missing"},
      {"SELECT TOP 0 * FROM Customers", "TOP needs a whole number above 0"},
      {"SELECT TOP x * FROM Customers", "TOP needs a number"},
      {"SELECT TOP 2.5 * FROM Customers", "TOP needs a whole number"},
      {"SELECT TOP 101 PERCENT * FROM Customers", "PERCENT"},
      {"SELECT * INTO Copy FROM Customers", "SELECT ... INTO"},
      {"SELECT * FROM Customers IN 'other.mdb'", "other database files"},
      {"SELECT 1 INTERSECT SELECT 2", "UNION only"},
      {"SELECT CustomerID FROM Customers WHERE 1 > ALL (SELECT 1)", "= ANY and <> ALL"},
      {"SELECT 1 1", "unexpected text after the end"},
      {"SELECT 12abc", "malformed number"},
      {"SELECT []", "empty name"},
      {"SELECT ~1", "unexpected character '~'"},
      {"SELECT TOP 2 * FROM Customers LIMIT 5", "TOP and LIMIT cannot be used together"},
      {"SELECT CASE 1 END", "expected WHEN"},
      {"SELECT CAST(1 AS)", "expected a type name"},
      {"SELECT x'0", "blob in x' ' not closed"},
      {"SELECT x'; DROP TABLE t; --'", "malformed blob"},
      {"TRANSFORM Count(*) SELECT Country FROM Customers GROUP BY Country PIVOT City",
       "TRANSFORM ... PIVOT"},
      {"PARAMETERS p Text; SELECT p", "PARAMETERS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jet);
    try {
      const std::string sql = TranslateJet(c.jet);
      ADD_FAILURE() << "translated to: " << sql;
    } catch (const DbError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST_F(JetDialect, RuntimeErrorsStopTheQueryWithJetsMessage) {
  struct Case {
    const char* jet;
    const char* message;
  };
  const Case cases[] = {
      {"SELECT 1/0", "Division by zero"},
      {"SELECT 5 \\ 0", "Division by zero"},
      {"SELECT 5 Mod 0", "Division by zero"},
      {"SELECT CInt(40000)", "Overflow"},
      {"SELECT Year('abc')", "Data type mismatch"},
      {"SELECT Left('a', -1)", "Invalid procedure call"},
      {"SELECT DateAdd('x', 1, #1/1/2000#)", "Invalid procedure call"},
      {"SELECT Foo(1)", "no such function: Foo"},
      {"SELECT NoSuchColumn FROM Customers", "no such column: NoSuchColumn"},
      {"SELECT [No Such Column] FROM Customers", "no such column: No Such Column"},
      {"SELECT Space(2000000000)", "too big"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jet);
    try {
      const std::string rows = db_->Rows(c.jet);
      ADD_FAILURE() << "gave rows: " << rows;
    } catch (const DbError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// What is not a query is handed on as it is; the engine and the read-only guard judge it.
// What follows a ";" is handed on after the first statement, never joined into it.
TEST_F(JetDialect, StatementsStaySeparateAndOthersPassThrough) {
  for (const char* sql : {"DELETE FROM Customers", "PRAGMA table_info(Customers)",
                          "WITH x AS (SELECT 1) SELECT * FROM x", "  VALUES(1)", "",
                          "ATTACH 'x.db' AS x", "'just a text'"}) {
    EXPECT_EQ(TranslateJet(sql), sql);
  }
  const std::string two = TranslateJet("SELECT 1; DROP TABLE Customers");
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db_->Handle(), two.c_str(), -1, &stmt, &tail), SQLITE_OK) << two;
  sqlite3_finalize(stmt);
  EXPECT_EQ(std::string(tail), " DROP TABLE Customers");
  EXPECT_EQ(two, "SELECT 1 AS Expr1000; DROP TABLE Customers");

  EXPECT_EQ(TranslateJet("SELECT 1;  \r\n "), "SELECT 1 AS Expr1000");
  EXPECT_EQ(TranslateJet("SELECT 'a;b' ;SELECT 2"), "SELECT 'a;b' AS Expr1000;SELECT 2");
}

// Comments are read as SQLite reads them and dropped: none reaches the engine, so none
// can hide text from the parser or from the one-statement check.
TEST_F(JetDialect, CommentsAreDropped) {
  struct Case {
    const char* jet;
    const char* sql;
  };
  const Case cases[] = {
      {"SELECT 5--3", "SELECT 5 AS Expr1000"},
      {"SELECT 1 /* a comment */ + 1", "SELECT 1 + 1 AS Expr1000"},
      {"SELECT '--' -- x", "SELECT '--' AS Expr1000"},
      {"SELECT 1 -- x\n; SELECT 2", "SELECT 1 AS Expr1000; SELECT 2"},
      {"SELECT 1 /* unclosed", "SELECT 1 AS Expr1000"},
      {"SELECT [a--b] FROM t", "SELECT \"a--b\" FROM t"},
  };
  for (const Case& c : cases) EXPECT_EQ(TranslateJet(c.jet), c.sql);
}

// Forms of SQLite's that mean nothing in Jet are handed on: parameters (which the engine
// refuses for want of a value), x'' blobs, "||", CASE, CAST, LIMIT, VALUES and
// table-valued functions.
TEST_F(JetDialect, SqliteFormsWithoutAJetMeaningPassThrough) {
  struct Case {
    const char* jet;
    const char* rows;
  };
  const Case cases[] = {
      {"SELECT 'a' || 'b' || Null", "NULL"},
      {"SELECT 'a' || 1 + 2", "a3"},  // at the level of "&"
      {"SELECT hex(x'0aFF')", "0AFF"},
      {"SELECT CASE WHEN 1 > 2 THEN 'a' WHEN 2 > 1 THEN 'b' END", "b"},
      {"SELECT CASE 2 WHEN 1 THEN 'a' WHEN 2 THEN 'b' ELSE 'c' END", "b"},
      {"SELECT CASE WHEN 1 = 1 THEN 1 = 1 ELSE 0 END", "-1"},
      {"SELECT CAST('12' AS INTEGER) + 1, typeof(CAST(1 AS VARCHAR(10)))", "13|text"},
      {"SELECT OrderID FROM Orders ORDER BY OrderID LIMIT 2 OFFSET 1", "10249\n10250"},
      {"SELECT OrderID FROM Orders ORDER BY OrderID LIMIT 1, 2", "10249\n10250"},
      {"SELECT ShipperID FROM Shippers UNION SELECT 7 ORDER BY 1 DESC LIMIT 2", "7\n3"},
      {"SELECT column1 FROM (VALUES (1), ('x'))", "1\nx"},
      {"SELECT 1 UNION ALL VALUES (2)", "1\n2"},
      {"SELECT name FROM pragma_table_info('Shippers') ORDER BY cid", "ShipperID\nCompanyName\nPhone"},
      {"SELECT 1 AS \"\"", "1"},
      {"SELECT Count(DISTINCT Country), count(distinct City) FROM Customers", "21|69"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jet);
    try {
      EXPECT_EQ(db_->Rows(c.jet), c.rows) << TranslateJet(c.jet);
    } catch (const DbError& e) {
      ADD_FAILURE() << e.what() << "\n" << TranslateJet(c.jet);
    }
  }
  for (const char* jet : {"SELECT ?", "SELECT ?2", "SELECT :Country", "SELECT @p", "SELECT $p"}) {
    EXPECT_EQ(TranslateJet(jet), std::string(jet) + " AS Expr1000");
  }
}

TEST_F(JetDialect, DeepNestingIsRefusedNotOverflowed) {
  for (const std::string& sql :
       {"SELECT " + std::string(100000, '(') + "1" + std::string(100000, ')'),
        [] {
          std::string s = "SELECT ";
          for (int i = 0; i < 50000; ++i) s += "- Not ";
          return s + "1";
        }(),
        [] {
          std::string s = "SELECT 1";
          for (int i = 0; i < 5000; ++i) s += " + 1";
          return s;
        }(),
        [] {
          std::string s = "SELECT * FROM Customers";
          for (int i = 0; i < 40; ++i) s = "SELECT TOP 50 PERCENT * FROM (" + s + ")";
          return s;
        }()}) {
    SCOPED_TRACE(sql.substr(0, 60));
    try {
      TranslateJet(sql);
      // A long but flat text is fine; only nesting is limited.
    } catch (const DbError& e) {
      EXPECT_NE(std::string(e.what()).find("too complex"), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(TranslateJet("SELECT " + std::string(1000, '(') + "1" + std::string(1000, ')')),
               DbError);
  // A select list nested in sub-queries of select lists is read once more for each level:
  // a long one nested deep is refused before that work grows past a bound.
  std::string list;
  for (int i = 0; i < 20000; ++i) list += "1, ";
  std::string nested = "SELECT " + list + "1";
  std::string shallow = "SELECT 1";
  for (int i = 0; i < 40; ++i) {
    nested = "SELECT (" + nested + ")";
    shallow = "SELECT (" + shallow + ")";
  }
  EXPECT_NO_THROW(TranslateJet(shallow));
  try {
    TranslateJet(nested);
    ADD_FAILURE() << "translated";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("too complex"), std::string::npos) << e.what();
  }
}

// The two limits on a translation refuse with their own messages: nesting names the
// depth, growth names the size (TOP n PERCENT repeats its query, so nested ones double).
TEST_F(JetDialect, EachTranslationLimitSaysWhichItIs) {
  std::string percent = "SELECT * FROM Customers";
  for (int i = 0; i < 40; ++i) percent = "SELECT TOP 50 PERCENT * FROM (" + percent + ")";
  const struct {
    std::string sql;
    const char* message;
  } cases[] = {
      {"SELECT " + std::string(1000, '(') + "1" + std::string(1000, ')'),
       "Query is too complex: it nests expressions or sub-queries deeper than 256 levels."},
      {percent,
       "Query is too complex: its translation would be more than 8 times as long as its "
       "text, plus 64 KiB (TOP n PERCENT repeats its query; nested ones double it each time)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql.substr(0, 60));
    try {
      TranslateJet(c.sql);
      ADD_FAILURE() << "translated";
    } catch (const DbError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// Random soups of Jet tokens: the translator either refuses them with a DbError or writes
// one statement that SQLite reads to its end (so nothing can hide a second statement).
TEST_F(JetDialect, AnyTokenSoupTranslatesToOneStatementOrAnError) {
  const char* tokens[] = {"SELECT", "FROM",  "WHERE", "Customers", "[Order Details]", "a",
                          "'x''y'", "\"q\"", "#7/4/1996#", "1",       "2.5",      "(",
                          ")",      ",",     "+",     "-",           "--",       "*",
                          "/",      "\\",    "^",     "&",           "Mod",      "=",
                          "<>",     "Not",   "And",   "Or",          "Like",     "Is",
                          "Null",   "In",    "Between", "TOP",       "PERCENT",  "UNION",
                          "ORDER",  "BY",    "GROUP", "IIf",         "Left",     "True",
                          "AS",     "INNER JOIN", "ON", ".",         "!",        "EXISTS"};
  std::mt19937 rng(20240613);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(tokens) - 1);
  std::uniform_int_distribution<int> length(1, 14);
  int translated = 0;
  for (int i = 0; i < 10000; ++i) {
    std::string jet = "SELECT";
    for (int n = length(rng); n > 0; --n) jet += std::string(" ") + tokens[pick(rng)];
    std::string sql;
    try {
      sql = TranslateJet(jet);
    } catch (const DbError&) {
      continue;
    }
    ++translated;
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_->Handle(), sql.c_str(), -1, &stmt, &tail) == SQLITE_OK) {
      EXPECT_EQ(std::string(tail), "") << jet << "\n" << sql;
    }
    sqlite3_finalize(stmt);
  }
  EXPECT_GT(translated, 150);
}

// Computed columns typed as Access types them, through the SQLite backend: each case
// with the class text the JSON page shows and the first row's value as text (the rule
// of the type table that decides it in the comment).
class JetTypes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    connection_ = MakeSqliteConnection(APPWEB_TEST_DB, DbSettings{APPWEB_TEST_DB});
  }
  static void TearDownTestSuite() { connection_.reset(); }
  static std::unique_ptr<Query> Open(const std::string& jet) {
    auto q = connection_->NewQuery(jet);
    q->Open();
    return q;
  }
  static std::unique_ptr<Connection> connection_;
};
std::unique_ptr<Connection> JetTypes::connection_;

TEST_F(JetTypes, ComputedColumnsHaveTheirAccessType) {
  struct Case {
    const char* jet;
    const char* classText;
    const char* value;  // AsString of the first row; "" for Null
  };
  const Case cases[] = {
      // Min, Max, First, Last keep the argument's type (access-sql aggregates)
      {"SELECT Max(OrderDate) AS M FROM Orders", "datetime", "1998-05-06"},
      {"SELECT Min(OrderDate) FROM Orders", "datetime", "1996-07-04"},
      {"SELECT Max(Freight) FROM Orders WHERE ShipCountry='France'", "money", "487.38"},
      {"SELECT First(ShipName) FROM Orders", "string", "Vins et alcools Chevalier"},
      // dates: literals, date functions, date arithmetic (vba:plus-operator, minus-operator)
      {"SELECT #7/4/1996 10:30#", "datetime", "1996-07-04 10:30:00"},
      {"SELECT DateAdd('d', 1, OrderDate) FROM Orders WHERE OrderID=10248", "datetime", "1996-07-05"},
      {"SELECT OrderDate + 1 FROM Orders WHERE OrderID=10248", "datetime", "1996-07-05"},
      {"SELECT ShippedDate - OrderDate FROM Orders WHERE OrderID=10248", "numeric", "12"},
      {"SELECT DateSerial(1996, 7, 4)", "datetime", "1996-07-04"},
      // Currency stays Currency, exact to four decimals, whatever the values
      {"SELECT UnitPrice*2 FROM Products WHERE ProductID=1", "money", "36"},
      {"SELECT UnitPrice*2 FROM Products WHERE ProductID=5", "money", "42.7"},
      {"SELECT Sum(Freight) FROM Orders", "money", "64942.69"},
      {"SELECT Avg(Freight) FROM Orders", "money", "78.2442"},
      {"SELECT Sum(Freight) FROM Orders WHERE OrderID=0", "money", ""},
      {"SELECT CCur(Freight/3) FROM Orders WHERE OrderID=10248", "money", "10.7933"},
      {"SELECT IIf(Freight > 100, Freight, 0) FROM Orders WHERE OrderID=10248", "money", "0"},
      {"SELECT Nz(Freight, 0) FROM Orders WHERE OrderID=10248", "money", "32.38"},
      // a Single stays single (vba:operator, vba:minus-operator: Integer with Single)
      {"SELECT Discount*1 FROM [Order Details] WHERE OrderID=10250 AND ProductID=51", "numeric",
       "0.15"},
      {"SELECT 1-Discount FROM [Order Details] WHERE OrderID=10250 AND ProductID=51", "numeric",
       "0.85"},
      {"SELECT CSng(1/3)", "numeric", "0.33333334"},
      // ... also as an operand: a Single with a Long gives a Double of the single value
      {"SELECT (1-Discount)*1000000 FROM [Order Details] WHERE OrderID=10250 AND ProductID=51",
       "numeric", "850000.0238418579"},
      {"SELECT Discount*1000000 FROM [Order Details] WHERE OrderID=10250 AND ProductID=51",
       "numeric", "150000.00596046448"},
      // other numbers: Count is Long, Sum of whole numbers a Double, "/" a Double
      {"SELECT Count(*) FROM Orders", "integer", "830"},
      // an AutoNumber's maximum or sum is a Long Integer, no longer an AutoNumber
      {"SELECT Max(OrderID) FROM Orders", "integer", "11077"},
      {"SELECT OrderID + 1 FROM Orders WHERE OrderID=10248", "integer", "10249"},
      {"SELECT Sum(Quantity) FROM [Order Details]", "numeric", "51317"},
      {"SELECT Sum(Quantity) FROM [Order Details] WHERE OrderID=0", "numeric", ""},
      {"SELECT Freight / 2 FROM Orders WHERE OrderID=10248", "numeric", "16.19"},
      {"SELECT OrderID \\ 2, OrderID Mod 7 FROM Orders WHERE OrderID=10248", "integer", "5124"},
      {"SELECT CInt(Freight) FROM Orders WHERE OrderID=10248", "integer", "32"},
      {"SELECT Len(CompanyName) FROM Customers WHERE CustomerID='ALFKI'", "integer", "19"},
      {"SELECT Year(OrderDate) FROM Orders WHERE OrderID=10248", "integer", "1996"},
      {"SELECT \"10\" + 5", "numeric", "15"},
      // conditions and the Yes/No constants are Booleans
      {"SELECT Country = 'Germany' FROM Customers WHERE CustomerID='ALFKI'", "boolean", "True"},
      {"SELECT Not Discontinued FROM Products WHERE ProductID=1", "boolean", "True"},
      {"SELECT Yes, Off", "boolean", "True"},
      // texts: conversions and joins write a date as the grid does
      {"SELECT CStr(OrderDate) FROM Orders WHERE OrderID=10248", "string", "1996-07-04"},
      {"SELECT OrderDate & '' FROM Orders WHERE OrderID=10248", "string", "1996-07-04"},
      {"SELECT Str(5), Str(-5)", "string", " 5"},
      {"SELECT Str(-2.5)", "string", "-2.5"},
      {"SELECT Nz(ShipRegion) FROM Orders WHERE OrderID=10248", "string", ""},
      {"SELECT Format(Freight, 'Fixed') FROM Orders WHERE OrderID=10248", "string", "32.38"},
      {"SELECT Left$(CompanyName, 4) FROM Customers WHERE CustomerID='ALFKI'", "string", "Alfr"},
      {"SELECT UCase$(Mid$('abcd', 2, 2)) & Trim$('  x ') & Format$(1, '0.0')", "string", "BCx1.0"},
      {"SELECT Partition(15, 0, 100, 10)", "string", " 10: 19"},
      {"SELECT Partition(-3, 0, 100, 10)", "string", "   : -1"},
      {"SELECT Partition(250, 0, 100, 10)", "string", "101:   "},
      {"SELECT Partition(95, 0, 99, 20)", "string", " 80: 99"},
      // a derived table's computed column keeps its type outside
      {"SELECT s FROM (SELECT Sum(Freight) AS s FROM Orders)", "money", "64942.69"},
      {"SELECT * FROM (SELECT Max(OrderDate) FROM Orders)", "datetime", "1998-05-06"},
      {"SELECT OrderID, Max(OrderDate) FROM Orders GROUP BY OrderID ORDER BY 2 DESC, 1", "integer",
       "11074"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jet);
    try {
      auto q = Open(c.jet);
      EXPECT_EQ(services::ClassText(q->Fields(0).Class()), c.classText);
      EXPECT_EQ(q->Fields(0).AsString(), c.value);
    } catch (const DbError& e) {
      ADD_FAILURE() << e.what() << "\n" << TranslateJet(c.jet);
    }
  }
  // A Single reads at single precision, as Jet hands it out; Currency exactly.
  auto q = Open("SELECT 1-Discount, Sum(Freight) FROM [Order Details], Orders WHERE "
                "[Order Details].OrderID=10250 AND ProductID=51 AND Orders.OrderID=10248");
  EXPECT_EQ(q->Fields(0).AsFloat(), static_cast<double>(0.85f));
  EXPECT_EQ(q->Fields(1).AsFloat(), 32.38);
}

// Jet SQL that Access users type, answered as Access answers it.
TEST_F(JetTypes, JetFormsGiveJetsRows) {
  struct Case {
    const char* jet;
    const char* value;
  };
  const Case cases[] = {
      // the Yes/No constants
      {"SELECT Count(*) FROM Products WHERE Discontinued = Yes", "8"},
      {"SELECT Count(*) FROM Products WHERE Discontinued = No", "69"},
      {"SELECT Count(*) FROM Products WHERE Discontinued <> On And Discontinued = Off", "69"},
      // LIKE character lists, and ALike with the ANSI wildcards
      {"SELECT Count(*) FROM Customers WHERE CompanyName Like '[A-C]%'", "16"},
      {"SELECT Count(*) FROM Customers WHERE CompanyName Like '[!A-C]%'", "75"},
      {"SELECT Count(*) FROM Customers WHERE CompanyName Not Like '[a-c]%'", "75"},
      {"SELECT Count(*) FROM Customers WHERE CompanyName Like '%[xz]%'", "7"},
      {"SELECT Count(*) FROM Customers WHERE CompanyName ALike 'a%'", "4"},
      {"SELECT ('a[b' Like 'a[b') + ('5%' Like '5[%]') + ('x' Like '[!x]')", "-2"},
      // a date meets a number as its serial, and a text that reads as a date
      {"SELECT Count(*) FROM Orders WHERE OrderDate > 35250", "829"},
      {"SELECT Count(*) FROM Orders WHERE OrderDate = '7/4/1996'", "1"},
      {"SELECT Count(*) FROM Orders WHERE OrderDate Between 35250 And '1996-07-05'", "2"},
      // "+" on a numeric text and a number adds
      {"SELECT '10' + 5, 5 + ' 2.5 '", "15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jet);
    try {
      EXPECT_EQ(Open(c.jet)->Fields(0).AsString(), c.value) << TranslateJet(c.jet);
    } catch (const DbError& e) {
      ADD_FAILURE() << e.what() << "\n" << TranslateJet(c.jet);
    }
  }
}

// The coercion matrix: a mismatch the types show is refused before the statement runs;
// one that depends on a value is raised when that row is evaluated. Both with Jet's
// message, and the connection serves the next query.
TEST_F(JetTypes, TypeMismatchesAreErrorsNotEmptyResults) {
  struct Case {
    const char* jet;
    bool beforeRunning;
  };
  const Case cases[] = {
      {"SELECT * FROM Customers WHERE CustomerID = 5", true},
      {"SELECT * FROM Orders WHERE Freight = 'x'", true},
      {"SELECT * FROM Orders WHERE Freight = '5'", true},
      {"SELECT * FROM Orders WHERE OrderID In (10248, 'x')", true},
      {"SELECT * FROM Orders WHERE Freight Between 1 And 'z'", true},
      {"SELECT * FROM Products WHERE Discontinued = 'True'", true},
      {"SELECT CompanyName FROM Customers WHERE 'a' < 1", true},
      {"SELECT 'abc' + 5", false},
      {"SELECT CompanyName + 1 FROM Customers", false},
      {"SELECT OrderID FROM Orders WHERE OrderDate = 'yesterday'", false},
      {"SELECT OrderID FROM Orders WHERE OrderDate > ShipName", false},
      {"SELECT Freight * ShipName FROM Orders", false},
  };
  JetTestDb db(APPWEB_TEST_DB);
  sqlite::SqliteCatalog catalog;
  catalog.Reset(db.Handle());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jet);
    if (c.beforeRunning) {
      EXPECT_THROW(TranslateJet(c.jet, &catalog), DbError);
    } else {
      EXPECT_NO_THROW(TranslateJet(c.jet, &catalog));
    }
    try {
      auto q = Open(c.jet);
      ADD_FAILURE() << "gave " << q->RecordCount() << " rows";
    } catch (const DbError& e) {
      EXPECT_EQ(std::string(e.what()), kDataTypeMismatch);
    }
    EXPECT_EQ(Open("SELECT Count(*) FROM Shippers")->Fields(0).AsString(), "3");
  }
}

// "\" and Mod of a table's rowid by a whole number run as SQLite's own operators (no
// call for every row); any column that may hold a fraction or a text keeps Jet's
// rounding and checks, which SQLite's "%" would not give.
TEST(JetWholeNumbers, ARowidIsDividedBySqlitesOwnOperatorsWithJetsAnswers) {
  JetTestDb db;
  ASSERT_EQ(sqlite3_exec(db.Handle(),
                         "CREATE TABLE keyed (id INTEGER PRIMARY KEY, n INTEGER);"
                         "INSERT INTO keyed VALUES (1, 7), (6, 7.5), (11, '7'), (-7, 'x');"
                         "CREATE TABLE quirk (id INTEGER PRIMARY KEY DESC);"  // not the rowid
                         "INSERT INTO quirk VALUES (7.5);"
                         "CREATE TABLE norowid (id INTEGER PRIMARY KEY) WITHOUT ROWID;"
                         "INSERT INTO norowid VALUES (7.5);"
                         "CREATE TABLE pair (a INTEGER, b INTEGER, PRIMARY KEY (a, b));"
                         "INSERT INTO pair VALUES (7.5, 1);"
                         "CREATE TABLE tablekey (id INTEGER, PRIMARY KEY (id DESC));"  // the rowid
                         "INSERT INTO tablekey VALUES (7);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite::SqliteCatalog catalog;
  catalog.Reset(db.Handle());
  const struct {
    const char* jet;
    bool ownOperator;
    const char* value;
  } cases[] = {
      {"SELECT Sum(id Mod 5) FROM keyed", true, "1"},  // 1 + 1 + 1 - 2: the dividend's sign
      {"SELECT k.id \\ 5 FROM keyed AS k WHERE k.id = 11", true, "2"},
      {"SELECT Count(*) FROM keyed k LEFT JOIN quirk q ON q.id = k.id WHERE q.id Mod 2 Is Null",
       false, "4"},
      {"SELECT Count(*) FROM keyed k LEFT JOIN tablekey t ON t.id = k.id WHERE t.id Mod 2 Is Null",
       true, "4"},
      {"SELECT id Mod 4 FROM tablekey", true, "3"},
      {"SELECT id Mod 2 FROM (SELECT * FROM keyed) WHERE id = 11", true, "1"},
      {"SELECT n Mod 2 FROM keyed WHERE id = 6", false, "0"},  // 7.5 rounds to 8
      {"SELECT n Mod 2 FROM keyed WHERE id = 11", false, "1"},
      {"SELECT id Mod 2 FROM quirk", false, "0"},
      {"SELECT id Mod 2 FROM norowid", false, "0"},
      {"SELECT a Mod 2 FROM pair", false, "0"},
      {"SELECT u.id Mod 2 FROM (SELECT * FROM keyed UNION SELECT n, id FROM keyed) AS u "
       "WHERE u.id > 7 AND u.id < 8",
       false, "0"},
      {"SELECT id Mod 2.5 FROM keyed WHERE id = 11", false, "1"},  // 2.5 rounds to 2
      {"SELECT id Mod -3 FROM keyed WHERE id = 11", false, "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.jet);
    const std::string sql = TranslateJet(c.jet, &catalog).sql;
    EXPECT_EQ(sql.find("jet_mod") == std::string::npos && sql.find("jet_idiv") == std::string::npos,
              c.ownOperator)
        << sql;
    EXPECT_EQ(db.RunSql(sql), c.value) << sql;
  }
  // A fault a value shows is still Jet's: a text that is no number, a zero divisor.
  for (const char* jet : {"SELECT n Mod 2 FROM keyed WHERE id = -7", "SELECT id Mod 0 FROM keyed"}) {
    EXPECT_THROW(db.RunSql(TranslateJet(jet, &catalog).sql), DbError) << jet;
  }
}

// Every row of the type table names its source.
TEST(AccessTypeRules, EveryRowNamesItsSource) {
  for (const TypeRule& row : AccessTypeRules()) {
    SCOPED_TRACE(row.operation);
    EXPECT_FALSE(row.source.empty());
    EXPECT_NE(row.left, 0u);
  }
  EXPECT_EQ(BinaryOutcome("+", AccessType::Single, AccessType::LongInteger).type, AccessType::Double);
  EXPECT_EQ(BinaryOutcome("*", AccessType::Currency, AccessType::Double).type, AccessType::Double);
  EXPECT_EQ(BinaryOutcome("+", AccessType::Currency, AccessType::Double).type, AccessType::Currency);
  EXPECT_EQ(BinaryOutcome("/", AccessType::Integer, AccessType::Single).type, AccessType::Single);
  EXPECT_EQ(BinaryOutcome("\\", AccessType::Byte, AccessType::Byte).type, AccessType::Byte);
  EXPECT_EQ(BinaryOutcome("<", AccessType::LongInteger, AccessType::Text).coercion, Coercion::Mismatch);
  EXPECT_EQ(BinaryOutcome("=", AccessType::Unknown, AccessType::Text).coercion, Coercion::None);
}

// The table designer's types beyond VBA's: an AutoNumber computes as a Long Integer (a
// sum or maximum of IDs is no AutoNumber), a Hyperlink as a Memo, a Large Number ranks
// after a Long Integer.
TEST(AccessTypeRules, DesignerTypesComputeAsTheirValues) {
  using T = AccessType;
  const T autoNumber[] = {T::AutoNumber};
  EXPECT_EQ(FunctionOutcome("Max", autoNumber).type, T::LongInteger);
  EXPECT_EQ(BinaryOutcome("+", T::AutoNumber, T::Integer).type, T::LongInteger);
  EXPECT_EQ(BinaryOutcome("=", T::AutoNumber, T::Text).coercion, Coercion::Mismatch);
  EXPECT_EQ(BinaryOutcome("&", T::Hyperlink, T::Text).type, T::Memo);
  EXPECT_EQ(BinaryOutcome("=", T::Hyperlink, T::Text).coercion, Coercion::None);
  EXPECT_EQ(BinaryOutcome("+", T::LargeNumber, T::LongInteger).type, T::LargeNumber);
  EXPECT_EQ(BinaryOutcome("*", T::LargeNumber, T::Single).type, T::Double);
  EXPECT_EQ(BinaryOutcome("\\", T::LargeNumber, T::Integer).type, T::LargeNumber);
  EXPECT_EQ(CommonType(T::AutoNumber, T::Byte), T::LongInteger);
}

}  // namespace
}  // namespace appweb::db
