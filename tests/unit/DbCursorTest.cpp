// The query's cursor: the record count of the whole result, moving forward, the end
// flag, the window of kept rows (reads inside it and outside it give the same values),
// and closing.
#include <gtest/gtest.h>

#include <string>

#include "DbTestSupport.h"
#include "db/Connection.h"
#include "db/DbError.h"

namespace appweb::db {
namespace {

using testing::MakeDatabase;
using testing::ScratchDir;

constexpr int kRows = 1000;

class DbCursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string file = dir_.File("rows.db");
    MakeDatabase(file,
                 "CREATE TABLE r (n INTEGER, label VARCHAR(20));"
                 "WITH RECURSIVE c(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM c WHERE n < " +
                     std::to_string(kRows - 1) +
                     ") INSERT INTO r SELECT n, 'row ' || n FROM c;"
                     "CREATE TABLE b (data BLOB); INSERT INTO b VALUES (x'00FF');");
    connection_ = MakeSqliteConnection(file, DbSettings{});
  }

  // A query over the rows, in order, with the window given (none when count < 0).
  std::unique_ptr<Query> Rows(std::int64_t first = 0, std::int64_t count = -1) {
    auto q = connection_->NewQuery("SELECT n, label FROM r ORDER BY n");
    if (count >= 0) q->SetWindow(first, count);
    q->Open();
    return q;
  }

  ScratchDir dir_;
  std::unique_ptr<Connection> connection_;
};

// Reads the current row and checks that it is row `n`.
void ExpectRow(const Query& q, int n) {
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.Fields(0).AsInteger(), n);
  EXPECT_EQ(q.Fields(1).AsString(), "row " + std::to_string(n));
}

TEST_F(DbCursorTest, MovesOverTheWholeResult) {
  auto q = Rows();
  EXPECT_EQ(q->RecordCount(), kRows);
  ExpectRow(*q, 0);
  q->MoveBy(0);
  ExpectRow(*q, 0);
  q->MoveBy(-5);
  ExpectRow(*q, 0);
  q->MoveBy(998);
  ExpectRow(*q, 998);
  q->Next();
  ExpectRow(*q, 999);
  q->Next();
  EXPECT_TRUE(q->Eof());
  // At the end the cursor still reads its last row, as the platform's does.
  EXPECT_EQ(q->Fields(0).AsInteger(), 999);
  q->Next();
  EXPECT_TRUE(q->Eof());
}

TEST_F(DbCursorTest, MoveByPastTheEndStopsThere) {
  auto q = Rows();
  q->MoveBy(5000);
  EXPECT_TRUE(q->Eof());
  EXPECT_EQ(q->RecordCount(), kRows);
  auto huge = Rows();
  huge->MoveBy(INT64_MAX);
  EXPECT_TRUE(huge->Eof());
}

TEST_F(DbCursorTest, WindowKeepsThePageAndReadsElsewhereStillWork) {
  struct Case {
    std::int64_t first, count;  // the window
    std::vector<int> reads;     // rows read in this order (rising)
  };
  const Case cases[] = {
      {500, 20, {500, 501, 519}},
      {500, 20, {500, 519, 520, 521, 600, 999}},  // past the window: stepped again
      {500, 20, {0, 1, 499, 500, 510}},           // before the window
      {0, 0, {0, 1, 2, 300}},                     // nothing kept
      {990, 20, {990, 999}},                      // window runs past the end
      {2000, 20, {0, 999}},                       // window beyond the end
      {-5, 10, {0, 9, 10}},                       // a negative first row is the first
      {INT64_MAX, INT64_MAX, {0, 70, 999}},       // no overflow at the far end
      {0, INT64_MAX, {0, 999}},                   // everything kept
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("window " + std::to_string(k.first) + "+" + std::to_string(k.count));
    auto q = Rows(k.first, k.count);
    EXPECT_EQ(q->RecordCount(), kRows);
    int at = 0;
    for (int row : k.reads) {
      q->MoveBy(row - at);
      at = row;
      ExpectRow(*q, row);
    }
  }
}

TEST_F(DbCursorTest, PageThroughTheWindowLikeTheSerializer) {
  auto q = Rows(980, 20);
  q->MoveBy(980);
  int read = 0;
  for (int n = 980; !q->Eof() && read < 20; q->Next(), ++n, ++read) ExpectRow(*q, n);
  EXPECT_EQ(read, 20);
  EXPECT_TRUE(q->Eof());
}

TEST_F(DbCursorTest, EmptyResult) {
  auto q = connection_->NewQuery("SELECT n, label FROM r WHERE n < 0");
  q->SetWindow(0, 20);
  q->Open();
  EXPECT_EQ(q->RecordCount(), 0);
  EXPECT_TRUE(q->Eof());
  EXPECT_EQ(q->FieldCount(), 2);
  EXPECT_EQ(q->Fields(1).FieldName(), "label");
  EXPECT_EQ(q->Fields(1).Class(), FieldClass::WideString);
  EXPECT_TRUE(q->Fields(0).IsNull());
}

TEST_F(DbCursorTest, CloseReleasesAndOpenRunsAgain) {
  auto q = Rows(10, 5);
  q->Open();  // opening an open query does nothing
  q->MoveBy(12);
  ExpectRow(*q, 12);
  q->Close();
  EXPECT_FALSE(q->Active());
  EXPECT_TRUE(q->Eof());
  EXPECT_EQ(q->FieldCount(), 0);
  EXPECT_EQ(q->RecordCount(), 0);
  EXPECT_THROW(q->Fields(0), DbError);
  q->Close();  // closing a closed query does nothing
  q->Open();
  EXPECT_EQ(q->RecordCount(), kRows);
  ExpectRow(*q, 0);
}

TEST_F(DbCursorTest, TextKeepsItsBytes) {
  auto q = connection_->NewQuery(
      "SELECT 'Berkeley Gardens' & Chr(13) & Chr(10) & '12  Brewery ', 'København', '', "
      "'合', data FROM b");
  q->Open();
  EXPECT_EQ(q->Fields(0).AsString(), "Berkeley Gardens\r\n12  Brewery ");
  EXPECT_EQ(q->Fields(1).AsString(), "København");
  EXPECT_FALSE(q->Fields(2).IsNull());
  EXPECT_EQ(q->Fields(2).AsString(), "");
  EXPECT_EQ(q->Fields(3).AsBytes(), "合");
  EXPECT_EQ(q->Fields(4).AsBytes(), std::string("\x00\xff", 2));
}

TEST_F(DbCursorTest, QueriesOfOneTextOpenAtOnceEachStepTheirOwnStatement) {
  // Windows of 10 rows: every read below outside them steps the statement again.
  auto a = Rows(0, 10);
  auto b = Rows(500, 10);
  a->MoveBy(100);
  b->MoveBy(50);
  ExpectRow(*a, 100);
  ExpectRow(*b, 50);
  a->MoveBy(600);
  b->MoveBy(850);
  ExpectRow(*a, 700);
  ExpectRow(*b, 900);
  // Closed and opened again, in turn, the same text reads from its first row.
  a->Close();
  a->Open();
  ExpectRow(*a, 0);
  b->Close();
  auto c = Rows(0, 10);
  ExpectRow(*c, 0);
  EXPECT_EQ(c->RecordCount(), kRows);
  c->MoveBy(999);
  ExpectRow(*c, 999);
  ExpectRow(*a, 0);
}

TEST_F(DbCursorTest, ClosedInTheMiddleOfItsRowsTheNextQueryOfTheTextStartsAtTheFirst) {
  auto q = Rows(0, 10);
  q->MoveBy(400);  // the statement stands past row 400
  ExpectRow(*q, 400);
  q->Close();
  auto next = Rows();
  EXPECT_EQ(next->RecordCount(), kRows);
  ExpectRow(*next, 0);
  next->MoveBy(1);
  ExpectRow(*next, 1);
}

}  // namespace
}  // namespace appweb::db
