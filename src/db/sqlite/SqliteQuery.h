// A query on a SQLite connection, with the cursor the page and the services use. Open
// prepares the text through the connection's choke point and steps the whole result
// once under the time limit: it counts every row, keeps only the rows inside the
// window (all of them when no window is set) and learns the kinds of values that
// decide the class of a computed column. A read outside the kept rows steps the
// statement again to that row, forward from where it stands when it can. Close
// releases the statement, the fields and every kept row.
//
// Threads: used by one thread at a time (the one serving the owning session).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/AccessType.h"
#include "db/Query.h"
#include "db/sqlite/SqliteField.h"
#include "db/sqlite/SqliteHandles.h"

namespace appweb::db::sqlite {

class SqliteConnection;

class SqliteQuery final : public Query {
 public:
  // `connection` must outlive the query (the agent frees its queries first).
  SqliteQuery(SqliteConnection& connection, std::string sql);
  ~SqliteQuery() override;
  SqliteQuery(const SqliteQuery&) = delete;
  SqliteQuery& operator=(const SqliteQuery&) = delete;

  const std::string& SQL() const override { return sql_; }
  void Open() override;
  void Close() override;
  bool Active() const override { return active_; }
  void SetWindow(std::int64_t first, std::int64_t count) override;

  int FieldCount() const override { return static_cast<int>(fields_.size()); }
  const Field& Fields(int index) const override;
  const Field& FieldByName(std::string_view name) const override;

  std::int64_t RecordCount() const override { return recordCount_; }
  bool Eof() const override { return !active_ || position_ >= recordCount_; }
  void MoveBy(std::int64_t n) override;
  void Next() override { MoveBy(1); }

  // The value of column `index` at the current row, for SqliteField. At the end of a
  // result the cursor reads its last row, as the platform's cursor does; an empty
  // result reads nulls. May step the statement again (and throw DbError) when the row
  // is not kept.
  CellValue CurrentValue(int index) const;

 private:
  void MakeFields();
  void CountAndKeep();
  void KeepCurrentRow() const;
  void LoadRows(std::int64_t from) const;
  void ReleaseRows() const;

  SqliteConnection* connection_;  // not owned; outlives the query
  std::string sql_;
  StatementPtr stmt_;
  std::vector<AccessType> types_;  // each column's Access type from the dialect layer
  std::vector<SqliteField> fields_;
  bool active_ = false;
  std::int64_t recordCount_ = 0;
  std::int64_t position_ = 0;  // 0-based row of the cursor; recordCount_ at the end

  bool hasWindow_ = false;
  std::int64_t windowFirst_ = 0;
  std::int64_t windowCount_ = 0;

  // The kept rows: cells row by row, texts and blobs in one byte store. Reads may
  // replace them (LoadRows), hence mutable.
  mutable std::vector<Cell> cells_;
  mutable std::string bytes_;
  mutable std::int64_t keptFirst_ = 0;
  mutable std::int64_t keptCount_ = 0;
  // Where the statement stands between reads: the next row a step gives, or -1 when
  // it is reset.
  mutable std::int64_t nextRow_ = -1;
};

}  // namespace appweb::db::sqlite
