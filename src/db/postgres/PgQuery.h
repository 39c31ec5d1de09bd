// A query on a database server, with the cursor the page and the services use. Open
// borrows a server connection for as long as it runs and gives it back at the end:
// in one READ ONLY transaction with the time limit as its statement_timeout, it
// declares a cursor for the translated text (sent alone, by the extended protocol, so
// that it is exactly one statement), moves over the rows before the window, fetches
// the window in batches and moves over the rest to count them. Only the window's rows
// are kept, so memory stays with the page whatever the result's size. A read outside
// the window runs the query again for the rows it needs.
//
// Threads: used by one thread at a time (the one serving the owning session).
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/JetDialect.h"
#include "db/Query.h"
#include "db/postgres/PgField.h"
#include "db/postgres/PgHandles.h"
#include "db/postgres/PgPool.h"

namespace appweb::db::postgres {

class PgConnection;

class PgQuery final : public Query {
 public:
  // `connection` must outlive the query (the agent frees its queries first).
  PgQuery(PgConnection& connection, std::string sql);
  ~PgQuery() override;
  PgQuery(const PgQuery&) = delete;
  PgQuery& operator=(const PgQuery&) = delete;

  const std::string& SQL() const override { return sql_; }
  void Open() override;
  void Close() override;
  bool Active() const override { return active_; }
  void SetWindow(std::int64_t first, std::int64_t count) override;
  // Where the paging plan proves that this query has the count query's rows, the
  // server reads the window only, and the rows after it are not counted again.
  void SetCounted(std::string countSql, std::int64_t total) override;

  int FieldCount() const override { return static_cast<int>(fields_.size()); }
  const Field& Fields(int index) const override;
  const Field& FieldByName(std::string_view name) const override;

  std::int64_t RecordCount() const override { return recordCount_; }
  bool Eof() const override { return !active_ || position_ >= recordCount_; }
  void MoveBy(std::int64_t n) override;
  void Next() override { MoveBy(1); }

  // One pass over the result, for an export: the cursor's transaction holds its server
  // connection from OpenForward to the end (or Close), and Fetch reads the rows in
  // batches, one kept at a time, so memory stays with a batch whatever the result's
  // size. The time limit counts only the time spent waiting for the server.
  void OpenForward() override;
  bool Fetch() override;

  // The text of column `index` at the current row (nullopt for a null), for PgField.
  // At the end of a result the cursor reads its last row, as the platform's cursor
  // does; an empty result reads nulls. May run the query again (and throw DbError)
  // when the row is not kept.
  std::optional<std::string_view> CurrentValue(int index) const;

 private:
  struct Cell {
    std::size_t offset = 0;  // start in bytes_
    std::uint32_t length = 0;
    bool null = true;
  };

  // Runs the query and keeps `count` rows from row `from` on; counts the whole result
  // when `count` is true. Returns the number of rows counted (or seen).
  std::int64_t Run(std::int64_t from, std::int64_t count, bool countAll) const;
  void MakeFields(const PGresult* r) const;
  void KeepRow(const PGresult* r, int row) const;
  void SettleClasses() const;
  void ReleaseRows() const;
  // Forward reading: the limits of the next round trip, the next batch fetched, and
  // the end (the transaction closed, the connection given back clean).
  ExecLimits ForwardLimits() const;
  static std::string FetchStatement(std::int64_t rows);
  void FetchBatch();
  void EndForward();

  PgConnection* connection_;  // not owned; outlives the query
  std::string sql_;
  // The names the dialect layer folded to lower case, each with its spelling in the
  // query (SELECT Count(*) AS Total names its column "total" on the server).
  mutable std::vector<std::pair<std::string, std::string>> labels_;
  // The translated text and the types Jet gives its result columns.
  mutable JetTranslation translation_;
  mutable std::vector<PgField> fields_;
  bool active_ = false;
  std::int64_t recordCount_ = 0;
  std::int64_t position_ = 0;  // 0-based row of the cursor; recordCount_ at the end

  bool counted_ = false;  // SetCounted was called
  std::string countSql_;
  std::int64_t total_ = 0;

  bool hasWindow_ = false;
  std::int64_t windowFirst_ = 0;
  std::int64_t windowCount_ = 0;

  // The kept rows, cells row by row, their texts in one byte store. A read outside
  // them replaces them, hence mutable.
  mutable std::vector<Cell> cells_;
  mutable std::string bytes_;
  mutable std::int64_t keptFirst_ = 0;
  mutable std::int64_t keptCount_ = 0;

  // Forward reading (OpenForward): the connection its transaction holds, the batch
  // being read and the next row of it, how many rows the next FETCH asks for (fewer
  // when rows are wide), whether the cursor is spent or the next batch on its way, and
  // the time spent waiting for the server so far (what counts against the time limit).
  struct Forward {
    PgPool::Lease lease;
    ResultPtr batch;
    int next = 0;
    std::int64_t batchRows = 0;  // what the next FETCH asks for (or the one sent asked)
    bool last = false;     // the batch held is the cursor's last
    bool pending = false;  // the next FETCH is sent, its batch not read yet
    std::chrono::steady_clock::duration spent{};
  };
  std::unique_ptr<Forward> forward_;
};

}  // namespace appweb::db::postgres
