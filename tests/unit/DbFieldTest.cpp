// Field classes per declared type, the values' text forms, nulls, the naming of empty
// and repeated column names, and the classes of computed columns. The SQL is Jet's, as
// every text passes through the dialect layer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "DbTestSupport.h"
#include "db/Connection.h"
#include "db/DbError.h"

namespace appweb::db {
namespace {

using testing::MakeDatabase;
using testing::ScratchDir;

struct TypeCase {
  const char* declared;  // the column's declared type
  const char* stored;    // an SQL literal stored in it
  FieldClass expected;
  const char* text;  // AsString of the stored value
};

const std::vector<TypeCase>& TypeCases() {
  static const std::vector<TypeCase> cases = {
      // Access's own declarations, as the Northwind script uses them
      {"VARCHAR(40) COLLATE NOCASE", "'Tea'", FieldClass::WideString, "Tea"},
      {"LONGTEXT", "'a long text'", FieldClass::WideMemo, "a long text"},
      {"INTEGER", "7", FieldClass::Integer, "7"},
      {"SMALLINT", "-5", FieldClass::Smallint, "-5"},
      {"CURRENCY", "32.38", FieldClass::BCD, "32.38"},
      {"CURRENCY", "18", FieldClass::BCD, "18"},
      {"SINGLE", "0.05", FieldClass::Float, "0.05"},
      {"DATETIME", "'1996-07-04 00:00:00'", FieldClass::DateTime, "1996-07-04"},
      {"DATETIME", "'1996-07-04 13:05:09'", FieldClass::DateTime, "1996-07-04 13:05:09"},
      {"DATETIME", "'1996-07-04T13:05:09.250'", FieldClass::DateTime, "1996-07-04 13:05:09"},
      {"DATETIME", "'not a date'", FieldClass::DateTime, "not a date"},
      {"BIT", "-1", FieldClass::Boolean, "True"},
      {"BIT", "0", FieldClass::Boolean, "False"},
      {"LONGBINARY", "x'0102FF'", FieldClass::Blob, "\x01\x02\xff"},
      // other names by the same meaning
      {"TEXT", "'x'", FieldClass::WideString, "x"},
      {"NVARCHAR(10)", "'x'", FieldClass::WideString, "x"},
      {"CHARACTER VARYING(10)", "'x'", FieldClass::WideString, "x"},
      {"MEMO", "'m'", FieldClass::WideMemo, "m"},
      {"CLOB", "'m'", FieldClass::WideMemo, "m"},
      {"LONG", "7", FieldClass::Integer, "7"},
      {"COUNTER", "1", FieldClass::AutoInc, "1"},
      {"TINYINT", "200", FieldClass::Word, "200"},
      {"BYTE", "200", FieldClass::Word, "200"},
      {"BIGINT", "12345678901234567", FieldClass::Largeint, "12345678901234567"},
      {"REAL", "0.1", FieldClass::Float, "0.1"},
      {"DOUBLE", "2.5", FieldClass::Float, "2.5"},
      {"FLOAT", "1e300", FieldClass::Float, "1e+300"},
      {"MONEY", "2.5", FieldClass::BCD, "2.5"},
      {"DECIMAL(10,2)", "2.5", FieldClass::BCD, "2.5"},
      {"DECIMAL(9,0)", "42", FieldClass::BCD, "42"},
      {"NUMERIC(9,0)", "42", FieldClass::Integer, "42"},
      {"NUMERIC(10, 0)", "42", FieldClass::BCD, "42"},
      {"NUMERIC(12,6)", "1.123456", FieldClass::FMTBCD, "1.123456"},
      {"DECIMAL(20,2)", "1.5", FieldClass::FMTBCD, "1.5"},
      {"NUMERIC", "1.5", FieldClass::BCD, "1.5"},
      {"BOOLEAN", "1", FieldClass::Boolean, "True"},
      {"YESNO", "'0'", FieldClass::Boolean, "False"},
      {"DATE", "'2024-02-29'", FieldClass::DateTime, "2024-02-29"},
      {"TIMESTAMP", "'2024-02-29 00:00:01'", FieldClass::DateTime, "2024-02-29 00:00:01"},
      {"GUID", "'6f9619ff-8b86-d011-b42d-00c04fc964ff'", FieldClass::Guid,
       "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"},
      {"GUID", "x'FF1996F6868B11D0B42D00C04FC964FF'", FieldClass::Guid,
       "{F69619FF-8B86-D011-B42D-00C04FC964FF}"},
      {"BLOB", "x'00'", FieldClass::Blob, ""},  // the text is one NUL byte
      {"OLEOBJECT", "x'41'", FieldClass::Blob, "A"},
      {"BINARY(4)", "x'41424344'", FieldClass::Bytes, "ABCD"},
      {"VARBINARY(8)", "x'4142'", FieldClass::VarBytes, "AB"},
      // names no table knows: SQLite's affinity rules, else the values
      {"MYINTEGERTYPE", "3", FieldClass::Integer, "3"},
      {"SHORTCHARS", "'s'", FieldClass::WideString, "s"},
      {"WHATEVER", "3", FieldClass::Integer, "3"},
      {"WHATEVER", "'w'", FieldClass::WideString, "w"},
      // an integer class that holds a value beyond 32 bits reads it whole
      {"INTEGER", "5000000000", FieldClass::Largeint, "5000000000"},
  };
  return cases;
}

// The table that holds case i. (Built with append: GCC 12 warns falsely about
// "t" + std::to_string(i).)
std::string TableName(std::size_t i) {
  std::string name = "t";
  name += std::to_string(i);
  return name;
}

class DbFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string sql;
    const auto& cases = TypeCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const std::string table = TableName(i);
      sql += "CREATE TABLE " + table + " (id INTEGER, v " + cases[i].declared + ");";
      sql += "INSERT INTO " + table + " VALUES (1, " + cases[i].stored + "), (2, NULL);";
    }
    // A view's column can have an empty name, which Jet's own SQL cannot write.
    sql += "CREATE VIEW unnamed AS SELECT 7 AS x, 1 AS \"\", 3 AS COLUMN2;";
    file_ = dir_.File("types.db");
    MakeDatabase(file_, sql);
    connection_ = MakeSqliteConnection(file_, DbSettings{});
  }

  std::unique_ptr<Query> Open(const std::string& sql) {
    auto q = connection_->NewQuery(sql);
    q->Open();
    return q;
  }

  ScratchDir dir_;
  std::string file_;
  std::unique_ptr<Connection> connection_;
};

TEST_F(DbFieldTest, DeclaredTypeDecidesClassAndText) {
  const auto& cases = TypeCases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TypeCase& k = cases[i];
    SCOPED_TRACE(std::string(k.declared) + " holding " + k.stored);
    auto q = Open("SELECT v FROM " + TableName(i) + " ORDER BY id");
    ASSERT_EQ(q->RecordCount(), 2);
    const Field& f = q->Fields(0);
    EXPECT_EQ(FieldClassName(f.Class()), FieldClassName(k.expected));
    EXPECT_FALSE(f.IsNull());
    // The text of a blob may hold a NUL, so compare with the literal's own length.
    const std::string expectedText =
        std::string(k.stored) == "x'00'" ? std::string("\0", 1) : std::string(k.text);
    EXPECT_EQ(f.AsString(), expectedText);
    std::string appended = "<";
    f.AppendAsString(appended);
    EXPECT_EQ(appended, "<" + expectedText);

    q->Next();  // the null row
    EXPECT_TRUE(f.IsNull());
    EXPECT_EQ(f.AsString(), "");
    EXPECT_EQ(f.AsInteger(), 0);
    EXPECT_EQ(f.AsFloat(), 0.0);
    EXPECT_EQ(f.AsBytes(), "");
  }
}

// The table of the first case with this declared type and stored literal.
std::string TableOf(const char* declared, const char* stored) {
  const auto& cases = TypeCases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (std::string(cases[i].declared) == declared && std::string(cases[i].stored) == stored) {
      return TableName(i);
    }
  }
  throw std::logic_error("no such case");
}

TEST_F(DbFieldTest, NumbersReadAsTheyAreStored) {
  const std::string a = TableOf("SMALLINT", "-5"), b = TableOf("CURRENCY", "32.38"),
                    c = TableOf("SINGLE", "0.05"), d = TableOf("BIT", "-1");
  auto q = Open("SELECT " + a + ".v, " + b + ".v, " + c + ".v, " + d + ".v FROM " + a + ", " +
                b + ", " + c + ", " + d + " WHERE " + a + ".id = 1 AND " + b + ".id = 1 AND " +
                c + ".id = 1 AND " + d + ".id = 1");
  EXPECT_EQ(q->Fields(0).AsInteger(), -5);
  EXPECT_EQ(q->Fields(1).AsFloat(), 32.38);
  // A Single reads as the single nearest to the stored value, as Jet hands it out.
  EXPECT_EQ(q->Fields(2).AsFloat(), static_cast<double>(0.05f));
  EXPECT_NE(q->Fields(2).AsFloat(), 0.05);
  EXPECT_EQ(q->Fields(3).AsInteger(), -1);
}

TEST_F(DbFieldTest, AutoNumberColumnIsAutoInc) {
  MakeDatabase(dir_.File("auto.db"),
               "CREATE TABLE a (id INTEGER PRIMARY KEY AUTOINCREMENT, n INTEGER);"
               "INSERT INTO a (n) VALUES (5);");
  auto connection = MakeSqliteConnection(dir_.File("auto.db"), DbSettings{});
  auto q = connection->NewQuery("SELECT id, n, id + 0 AS e FROM a");
  q->Open();
  EXPECT_EQ(q->Fields(0).Class(), FieldClass::AutoInc);
  EXPECT_EQ(q->Fields(1).Class(), FieldClass::Integer);
  EXPECT_EQ(q->Fields(2).Class(), FieldClass::Integer);
}

TEST_F(DbFieldTest, TextNumbersAndBadNumbers) {
  const std::string blob = TableOf("LONGBINARY", "x'0102FF'");
  auto q = Open("SELECT ' 42 ', '2.5', 'abc', v, 3.5, 2.5, 1e12 FROM " + blob + " WHERE id = 1");
  EXPECT_EQ(q->Fields(0).AsInteger(), 42);
  EXPECT_EQ(q->Fields(1).AsFloat(), 2.5);
  EXPECT_THROW(q->Fields(2).AsInteger(), DbError);
  EXPECT_THROW(q->Fields(2).AsFloat(), DbError);
  EXPECT_THROW(q->Fields(3).AsFloat(), DbError);
  EXPECT_EQ(q->Fields(4).AsInteger(), 4);  // halves round to even
  EXPECT_EQ(q->Fields(5).AsInteger(), 2);
  EXPECT_THROW(q->Fields(6).AsInteger(), DbError);  // beyond 32 bits
}

// A computed column takes the type Jet gives its expression; one whose type is not known
// before it runs (SQLite's own functions, Null) takes the type of its values.
TEST_F(DbFieldTest, ComputedColumnsTakeTheTypeOfTheirExpressionOrValues) {
  struct Case {
    const char* sql;
    FieldClass expected;
  };
  const Case cases[] = {
      // literals as VBA types them: Integer, Long, then Double
      {"SELECT 1", FieldClass::Smallint},
      {"SELECT 40000", FieldClass::Integer},
      {"SELECT 2147483648", FieldClass::Float},
      {"SELECT 1.5", FieldClass::Float},
      {"SELECT 'x'", FieldClass::WideString},
      {"SELECT count(*) AS TotalCount FROM t2", FieldClass::Integer},
      {"SELECT n FROM (SELECT 1 AS n UNION ALL SELECT 2.5 UNION ALL SELECT NULL)",
       FieldClass::Float},
      {"SELECT n FROM (SELECT 1 AS n UNION ALL SELECT 'x' UNION ALL SELECT 2.5)",
       FieldClass::WideString},
      {"SELECT n FROM (SELECT NULL AS n UNION ALL SELECT 3)", FieldClass::Smallint},
      {"SELECT 'a' & 1", FieldClass::WideString},
      {"SELECT Len('abc')", FieldClass::Integer},
      // by the values, over all rows, not the first: one real makes the column a float,
      // one text a string, an integer beyond 32 bits a 64-bit one
      {"SELECT zeroblob(1)", FieldClass::Blob},
      {"SELECT NULL", FieldClass::WideString},
      {"SELECT coalesce(n, n) FROM (SELECT 1 AS n UNION ALL SELECT 5000000000)", FieldClass::Largeint},
      {"SELECT coalesce(n, n) FROM (SELECT 1 AS n UNION ALL SELECT 2.5)", FieldClass::Float},
      {"SELECT coalesce(n, n) FROM (SELECT 2 AS n UNION ALL SELECT -2147483648)", FieldClass::Integer},
      {"SELECT n FROM (SELECT NULL AS n UNION ALL SELECT NULL)", FieldClass::WideString},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sql);
    auto q = Open(k.sql);
    EXPECT_EQ(FieldClassName(q->Fields(0).Class()), FieldClassName(k.expected));
  }
}

TEST_F(DbFieldTest, ClassOfValuesCountsRowsOutsideTheWindow) {
  auto q = connection_->NewQuery(
      "SELECT n FROM (SELECT 1 AS n UNION ALL SELECT 2 UNION ALL SELECT 'late text')");
  q->SetWindow(0, 1);
  q->Open();
  EXPECT_EQ(q->Fields(0).Class(), FieldClass::WideString);
  EXPECT_EQ(q->Fields(0).AsString(), "1");
}

TEST_F(DbFieldTest, EmptyAndRepeatedNamesAreMadeUnique) {
  struct Case {
    const char* sql;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"SELECT 1 AS a, 2 AS b", {"a", "b"}},
      {"SELECT 1 AS a, 2 AS a, 3 AS a", {"a", "a_1", "a_2"}},
      // names compare without regard to case, and a made name may itself be taken
      {"SELECT 1 AS a, 2 AS A, 3 AS a_1, 4 AS a", {"a", "A_1", "a_1_1", "a_2"}},
      {"SELECT * FROM unnamed", {"x", "COLUMN2", "COLUMN2_1"}},
      {"SELECT t2.v, t3.v FROM t2, t3", {"v", "v_1"}},
      // an unnamed expression is named by the dialect, as Jet names it, past names taken
      {"SELECT 1, 2 AS Expr1000", {"Expr1001", "Expr1000"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sql);
    auto q = Open(k.sql);
    ASSERT_EQ(q->FieldCount(), static_cast<int>(k.names.size()));
    for (int i = 0; i < q->FieldCount(); ++i) {
      EXPECT_EQ(q->Fields(i).FieldName(), k.names[static_cast<std::size_t>(i)]);
      EXPECT_EQ(&q->FieldByName(k.names[static_cast<std::size_t>(i)]), &q->Fields(i));
    }
  }
}

TEST_F(DbFieldTest, FieldLookupFailuresAreErrors) {
  auto q = Open("SELECT 1 AS Total");
  EXPECT_EQ(&q->FieldByName("TOTAL"), &q->Fields(0));
  EXPECT_THROW(q->Fields(1), DbError);
  EXPECT_THROW(q->Fields(-1), DbError);
  EXPECT_THROW(q->FieldByName("Other"), DbError);
}

}  // namespace
}  // namespace appweb::db
