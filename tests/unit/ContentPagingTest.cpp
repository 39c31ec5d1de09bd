// The count-then-page protocol run against a scripted agent: which queries are made,
// in which order, with which window, and that every query is handed back to FreeQuery
// whatever fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/DbError.h"
#include "services/Paging.h"
#include "services/QueryPage.h"

namespace appweb::services {
namespace {

class TFakeField : public db::Field {
 public:
  TFakeField(std::string name, const std::int64_t* value) : name_(std::move(name)), value_(value) {}
  const std::string& FieldName() const override { return name_; }
  db::FieldClass Class() const override { return db::FieldClass::Integer; }
  bool IsNull() const override { return false; }
  std::int32_t AsInteger() const override { return static_cast<std::int32_t>(*value_); }
  double AsFloat() const override { return static_cast<double>(*value_); }
  std::string AsString() const override { return std::to_string(*value_); }
  void AppendAsString(std::string& out) const override { out += AsString(); }
  std::string_view AsBytes() const override { return {}; }

 private:
  std::string name_;
  const std::int64_t* value_;
};

// A query whose result is one integer column: "TotalCount" holding `count` for a count
// text, else "ID" holding 1 .. rows.
class TFakeQuery : public db::Query {
 public:
  TFakeQuery(std::string sql, std::int64_t count, std::int64_t rows, bool failOpen)
      : sql_(std::move(sql)), count_(count), rows_(rows), failOpen_(failOpen) {
    isCount_ = sql_.rfind("SELECT COUNT(*)", 0) == 0;
    field_ = std::make_unique<TFakeField>(isCount_ ? "TotalCount" : "ID", &current_);
  }
  const std::string& SQL() const override { return sql_; }
  void Open() override {
    if (failOpen_) throw db::DbError("no such table: nowhere");
    active_ = true;
    position_ = 0;
    current_ = isCount_ ? count_ : 1;
  }
  void Close() override { active_ = false; }
  bool Active() const override { return active_; }
  void SetWindow(std::int64_t first, std::int64_t count) override {
    windowFirst = first;
    windowCount = count;
  }
  void SetCounted(std::string, std::int64_t) override {}
  int FieldCount() const override { return 1; }
  const db::Field& Fields(int index) const override {
    if (index != 0) throw db::DbError("field index out of range");
    return *field_;
  }
  const db::Field& FieldByName(std::string_view name) const override {
    if (name != field_->FieldName()) throw db::DbError("Field '" + std::string(name) + "' not found");
    return *field_;
  }
  std::int64_t RecordCount() const override { return isCount_ ? 1 : rows_; }
  bool Eof() const override { return position_ >= RecordCount(); }
  void MoveBy(std::int64_t n) override {
    if (n > 0) position_ = std::min(position_ + n, RecordCount());
    current_ = position_ + 1;
  }
  void Next() override { MoveBy(1); }

  std::int64_t windowFirst = -1, windowCount = -1;

 private:
  std::string sql_;
  std::int64_t count_, rows_;
  bool failOpen_;
  bool isCount_ = false;
  bool active_ = false;
  std::int64_t position_ = 0;
  std::int64_t current_ = 0;
  std::unique_ptr<TFakeField> field_;
};

// Stands in for TSessionAgent: owns every query it makes, records what was freed.
class TFakeAgent {
 public:
  std::int64_t total = 0;        // what the count query gives
  std::int64_t dataRows = 0;     // rows of the data query
  bool failCountOpen = false;
  bool failDataOpen = false;

  db::Query* NewQuery(std::string_view sql) {
    const bool isCount = sql.rfind("SELECT COUNT(*)", 0) == 0;
    queries.push_back(std::make_unique<TFakeQuery>(std::string(sql), total, dataRows,
                                                   isCount ? failCountOpen : failDataOpen));
    return queries.back().get();
  }
  void FreeQuery(db::Query*& q) {
    ASSERT_NE(q, nullptr);
    q->Close();
    freed.push_back(q->SQL());
    q = nullptr;
  }
  TFakeQuery& Made(std::size_t i) { return *queries.at(i); }

  std::vector<std::unique_ptr<TFakeQuery>> queries;
  std::vector<std::string> freed;
};

const TPageInputs kInputs{.table = "t", .columns = "*", .title = "T"};

std::vector<std::string> KeysOf(const JsonValue& object) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : object.Members()) keys.push_back(k);
  return keys;
}

const JsonValue& Member(const JsonValue& object, const std::string& key) {
  for (const auto& [k, v] : object.Members()) {
    if (k == key) return v;
  }
  throw std::out_of_range("no member " + key);
}

TEST(PagingProtocol, CountsThenSelectsThePagesWindow) {
  struct Case {
    std::int32_t page, size;
    std::int64_t total;
    std::int64_t windowFirst, windowCount;
    std::size_t rowsOnPage;
  };
  const Case cases[] = {
      {1, 20, 7, 0, 20, 7},
      {2, 3, 7, 3, 3, 3},
      {3, 3, 7, 6, 3, 1},   // the last page holds what is left
      {8, 1, 7, 7, 1, 0},   // offset equal to total: a data page without rows
      {0, 3, 7, 0, 3, 3},   // a negative offset starts at the first row
      {-5, 3, 7, 0, 3, 3},
      {1, 0, 7, 0, 0, 0},   // no rows for a size of 0 or less
      {1, -4, 7, 0, 0, 0},
      {1, 20, 0, 0, 20, 0},  // an empty result still gets its data page
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("page " + std::to_string(c.page) + " rp " + std::to_string(c.size));
    TFakeAgent agent;
    agent.total = c.total;
    agent.dataRows = c.total;
    const JsonValue page = BuildPage(agent, kInputs, TPageRequest{c.page, c.size});

    ASSERT_EQ(agent.queries.size(), 2u);
    EXPECT_EQ(agent.freed, (std::vector<std::string>{"SELECT COUNT(*) AS TotalCount FROM t",
                                                     "SELECT * FROM t ORDER BY 1"}));
    EXPECT_EQ(agent.Made(1).windowFirst, c.windowFirst);
    EXPECT_EQ(agent.Made(1).windowCount, c.windowCount);
    EXPECT_FALSE(agent.Made(0).Active());
    EXPECT_FALSE(agent.Made(1).Active());

    const auto keys = KeysOf(page);
    ASSERT_GE(keys.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(keys.end() - 3, keys.end()),
              (std::vector<std::string>{"title", "total", "page"}));
    // The rows hold the IDs windowFirst + 1 ... in order.
    std::string rows = "[";
    for (std::size_t i = 0; i < c.rowsOnPage; ++i) {
      rows += (i == 0 ? "[" : ",[") + std::to_string(c.windowFirst + 1 + i) + "]";
    }
    rows += "]";
    EXPECT_EQ(Member(page, "rows").ToString(), rows);
    EXPECT_EQ(Member(page, "title").Text(), "T");
    EXPECT_EQ(Member(page, "total").ToString(), std::to_string(c.total));
    EXPECT_EQ(Member(page, "page").ToString(), std::to_string(c.page));
  }
}

TEST(PagingProtocol, BeyondTheEndOnlyCounts) {
  struct Case {
    std::int32_t page, size;
  };
  const Case cases[] = {
      {3, 5},             // offset 10 > total 7
      {0, -8},            // a negative size with page 0: offset 8
      {65537, 65536},     // wraps to offset 0 in 32 bits
      {2147483647, 2147483647},
      {-2147483647 - 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("page " + std::to_string(c.page) + " rp " + std::to_string(c.size));
    TFakeAgent agent;
    agent.total = 7;
    const JsonValue page = BuildPage(agent, kInputs, TPageRequest{c.page, c.size});
    EXPECT_EQ(agent.queries.size(), 1u);
    EXPECT_EQ(agent.freed.size(), 1u);
    EXPECT_EQ(KeysOf(page),
              (std::vector<std::string>{"rowCount", "rows", "title", "total", "page"}));
    EXPECT_EQ(Member(page, "rowCount").ToString(), "0");
    EXPECT_EQ(Member(page, "rows").ToString(), "[]");
    EXPECT_EQ(Member(page, "total").ToString(), "7");
    EXPECT_EQ(Member(page, "page").ToString(), std::to_string(c.page));
  }
}

TEST(PagingProtocol, EveryQueryIsFreedWhenTheDatabaseFails) {
  {
    TFakeAgent agent;
    agent.failCountOpen = true;
    EXPECT_THROW(BuildPage(agent, kInputs, TPageRequest{}), db::DbError);
    EXPECT_EQ(agent.queries.size(), 1u);
    EXPECT_EQ(agent.freed.size(), 1u);
  }
  {
    TFakeAgent agent;
    agent.total = 3;
    agent.failDataOpen = true;
    EXPECT_THROW(BuildPage(agent, kInputs, TPageRequest{}), db::DbError);
    EXPECT_EQ(agent.queries.size(), 2u);
    EXPECT_EQ(agent.freed.size(), 2u);
  }
  {
    // The count text's result lacks "TotalCount": reading it fails after Open.
    struct TNoTotalAgent : TFakeAgent {
      db::Query* NewQuery(std::string_view) { return TFakeAgent::NewQuery("SELECT 1"); }
    } agent;
    agent.dataRows = 1;
    EXPECT_THROW(BuildPage(agent, kInputs, TPageRequest{}), db::DbError);
    EXPECT_EQ(agent.queries.size(), 1u);
    EXPECT_EQ(agent.freed.size(), 1u);
    EXPECT_FALSE(agent.Made(0).Active());
  }
  {
    // A failure while the query is open (here the field list rejects an index) still
    // hands it back, closed.
    TFakeAgent agent;
    agent.dataRows = 1;
    EXPECT_THROW(
        {
          db::TQueryLease<TFakeAgent> lease(agent, DataSQL(kInputs));
          lease->Open();
          lease->Fields(1);
        },
        db::DbError);
    EXPECT_EQ(agent.freed.size(), 1u);
    EXPECT_FALSE(agent.Made(0).Active());
  }
}

TEST(PagingProtocol, FooterOnlyOnDataPages) {
  TPageInputs in = kInputs;
  in.foots = "[\"a\",\"\"]";
  TFakeAgent agent;
  agent.total = 2;
  agent.dataRows = 2;
  const JsonValue dataPage = BuildPage(agent, in, TPageRequest{1, 20});
  EXPECT_EQ(Member(dataPage, "fldFoots").ToString(), "[\"a\",\"\"]");
  const auto keys = KeysOf(dataPage);
  EXPECT_EQ(std::vector<std::string>(keys.end() - 4, keys.end()),
            (std::vector<std::string>{"fldFoots", "title", "total", "page"}));

  TFakeAgent beyond;
  beyond.total = 2;
  const JsonValue emptyPage = BuildPage(beyond, in, TPageRequest{2, 20});
  EXPECT_EQ(KeysOf(emptyPage),
            (std::vector<std::string>{"rowCount", "rows", "title", "total", "page"}));
}

TEST(PagingProtocol, WritesTheReplyAsJson) {
  THttpReply reply;
  JsonValue page = EmptyPage();
  AddPageTail(page, "a\"b", 12, -3);
  WritePageReply(page, reply);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.contentType, "text/json; charset=utf-8");
  EXPECT_EQ(reply.body, "{\"rowCount\":0,\"rows\":[],\"title\":\"a\\\"b\",\"total\":12,\"page\":-3}");
}

}  // namespace
}  // namespace appweb::services
