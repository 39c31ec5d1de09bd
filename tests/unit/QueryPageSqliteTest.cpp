// QueryPageToJSON over real SQLite files made in the test and opened through a session
// agent, as the services open them: every declared type the backend knows, nulls, line
// breaks, quotes, non-ASCII text, and repeated or empty column names, each page checked
// as its exact text.
#include <gtest/gtest.h>

#include <string>

#include "DbTestSupport.h"
#include "db/DbError.h"
#include "db/SessionAgent.h"
#include "services/QueryPage.h"

namespace appweb::services {
namespace {

using db::testing::MakeDatabase;
using db::testing::ScratchDir;

class QueryPageSqliteTest : public ::testing::Test {
 protected:
  // The page text of `sql` over a database made by `schema`.
  std::string Page(const std::string& schema, const std::string& sql, std::int32_t offset = 0,
                   std::int32_t size = 20, std::string_view foots = "") {
    const std::string file = dir_.File("fixture" + std::to_string(files_++) + ".db");
    MakeDatabase(file, schema);
    db::DbSettings settings;
    settings.databasePath = file;
    db::TSessionAgent agent(dir_.Path().string() + "/", settings);
    db::Query* q = agent.NewQuery(sql);
    q->SetWindow(offset, size);
    q->Open();
    std::string text = QueryPageToJSON(*q, foots, offset, size).ToString();
    agent.FreeQuery(q);
    return text;
  }

  ScratchDir dir_;
  int files_ = 0;
};

// One column of every declared type family, a row of values, a row of nulls.
const char* const kEveryType = R"sql(
CREATE TABLE every (
  "Id" COUNTER, "Long" INTEGER, "Short" SMALLINT, "Byte" BYTE, "Big" BIGINT,
  "Double" DOUBLE, "Single" SINGLE, "Money" CURRENCY, "Dec" DECIMAL(10,2),
  "Whole" NUMERIC(5,0), "Wide" DECIMAL(20,6), "YesNo" BIT, "When" DATETIME,
  "Text" VARCHAR(40), "Memo" LONGTEXT, "Guid" GUID, "Ole" LONGBINARY,
  "Bin" BINARY(4), "VarBin" VARBINARY(8)
);
INSERT INTO every VALUES (1, 2147483647, -32768, 255, 12345678901234567, 1.0/3, 0.15, 18,
  14.4, 12345, 0.123456, 1, '1996-07-04 00:00:00', 'Say "hi"' || char(13, 10) || 'there',
  'long text', '{6f9619ff-8b86-d011-b42d-00c04fc964ff}', X'89504E47', 'ABCD', 'AB');
INSERT INTO every ("Id") VALUES (2);
INSERT INTO every VALUES (3, -2147483648, 7, 0, -1, 1e-5, 0.5, 2.5, 0, 0, 1e15, 0,
  '1996-07-04 13:45:00', '合计 Bólido \ back/slash' || char(9) || 'tab', NULL, NULL,
  NULL, NULL, NULL);
)sql";

TEST_F(QueryPageSqliteTest, EveryDeclaredType) {
  EXPECT_EQ(
      Page(kEveryType, "SELECT * FROM every ORDER BY 1"),
      R"({"fldCount":19,)"
      R"("fldNames":["Id","Long","Short","Byte","Big","Double","Single","Money","Dec","Whole","Wide","YesNo","When","Text","Memo","Guid","Ole","Bin","VarBin"],)"
      R"("fldLabels":["Id","Long","Short","Byte","Big","Double","Single","Money","Dec","Whole","Wide","YesNo","When","Text","Memo","Guid","Ole","Bin","VarBin"],)"
      R"("fldClasses":["integer","integer","integer","integer","numeric","numeric","numeric","money","money","integer","numeric","boolean","datetime","string","widememo","string","blob","bytes","varbytes"],)"
      R"("rowCount":3,"rows":[)"
      R"([1,2147483647,-32768,255,1.23456789012346E16,0.333333333333333,0.150000005960464,18,14.4,12345,0.123456,"True","1996-07-04","Say \"hi\"there","<img src=\"/images/blob.png\" />","{6F9619FF-8B86-D011-B42D-00C04FC964FF}","<img src=\"/images/blob.png\" />","ABCD","AB"],)"
      R"([2,0,0,0,0,0,0,0,0,0,0,"","","","<img src=\"/images/blob.png\" />","","<img src=\"/images/blob.png\" />","",""],)"
      R"([3,-2147483648,7,0,-1,1E-5,0.5,2.5,0,0,1E15,"False","1996-07-04 13:45:00","合计 Bólido \\ back/slash\ttab","<img src=\"/images/blob.png\" />","","<img src=\"/images/blob.png\" />","",""]]})");
}

TEST_F(QueryPageSqliteTest, RepeatedAndEmptyColumnNames) {
  // A column without a name comes from a view that names it "".
  EXPECT_EQ(Page("CREATE TABLE t (a INTEGER, b VARCHAR(5)); INSERT INTO t VALUES (1, 'x');"
                 "CREATE VIEW v AS SELECT a, b AS \"\", b AS \"x\"\"y\" FROM t;",
                 "SELECT a, a, a AS a_1, * FROM v"),
            R"({"fldCount":6,"fldNames":["a","a_1","a_1_1","a_2","COLUMN5","x\"y"],)"
            R"("fldLabels":["a","a_1","a_1_1","a_2","COLUMN5","x\"y"],)"
            R"("fldClasses":["integer","integer","integer","integer","string","string"],)"
            R"("rowCount":1,"rows":[[1,1,1,1,"x","x"]]})");
}

TEST_F(QueryPageSqliteTest, PagesThroughTheWindowedCursor) {
  const std::string schema =
      "CREATE TABLE r (n INTEGER);"
      "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 50)"
      " INSERT INTO r SELECT n FROM c;";
  const std::string head =
      R"({"fldCount":1,"fldNames":["n"],"fldLabels":["n"],"fldClasses":["integer"],)"
      R"("rowCount":50,"rows":)";
  EXPECT_EQ(Page(schema, "SELECT n FROM r ORDER BY 1", 20, 3), head + "[[21],[22],[23]]}");
  EXPECT_EQ(Page(schema, "SELECT n FROM r ORDER BY 1", 48, 20), head + "[[49],[50]]}");
  EXPECT_EQ(Page(schema, "SELECT n FROM r ORDER BY 1", 50, 20), head + "[]}");
  EXPECT_EQ(Page(schema, "SELECT n FROM r ORDER BY 1", 0, 0), head + "[]}");
  EXPECT_EQ(Page(schema, "SELECT n FROM r WHERE n > 99 ORDER BY 1", 0, 20),
            R"({"fldCount":1,"fldNames":["n"],"fldLabels":["n"],"fldClasses":["integer"],)"
            R"("rowCount":0,"rows":[]})");
}

// The first and the last orders of Northwind as the ad-hoc select shows them, footer
// included.
TEST(QueryPageNorthwind, OrdersPages) {
  db::DbSettings settings;
  settings.databasePath = APPWEB_TEST_DB;
  db::TSessionAgent agent("./", settings);
  const std::string footer = R"(["合计","共 count 行","","","","","","sum"])";
  const std::string head =
      R"({"fldCount":14,"fldNames":["OrderID","CustomerID","EmployeeID","OrderDate","RequiredDate","ShippedDate","ShipVia","Freight","ShipName","ShipAddress","ShipCity","ShipRegion","ShipPostalCode","ShipCountry"],)"
      R"("fldLabels":["OrderID","CustomerID","EmployeeID","OrderDate","RequiredDate","ShippedDate","ShipVia","Freight","ShipName","ShipAddress","ShipCity","ShipRegion","ShipPostalCode","ShipCountry"],)"
      R"("fldClasses":["integer","string","integer","datetime","datetime","datetime","integer","money","string","string","string","string","string","string"],)"
      R"("rowCount":830,"rows":)";
  const std::string foots = R"(,"fldFoots":["合计","共 count 行","","","","","","sum"]})";
  struct Case {
    std::int32_t offset, size;
    std::string rows;
  };
  const Case cases[] = {
      {0, 2,
       R"([[10248,"WILMK",5,"1996-07-04","1996-08-01","1996-07-16",3,32.38,"Vins et alcools Chevalier","59 rue de l'Abbaye","Reims","","51100","France"],)"
       R"([10249,"TRADH",6,"1996-07-05","1996-08-16","1996-07-10",1,11.61,"Toms Spezialitäten","Luisenstr. 48","Münster","","44087","Germany"]])"},
      {829, 20,
       R"([[11077,"RATTC",1,"1998-05-06","1998-06-03","",2,8.53,"Rattlesnake Canyon Grocery","2817 Milton Dr.","Albuquerque","NM","87110","USA"]])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    db::Query* q = agent.NewQuery("SELECT * FROM orders ORDER BY 1");
    q->SetWindow(c.offset, c.size);
    q->Open();
    EXPECT_EQ(QueryPageToJSON(*q, footer, c.offset, c.size).ToString(), head + c.rows + foots);
    agent.FreeQuery(q);
  }
}

}  // namespace
}  // namespace appweb::services
