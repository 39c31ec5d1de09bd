// A query on a database server, with the cursor the page and the services use. Open
// borrows a server connection for as long as it runs and gives it back at the end:
// in one READ ONLY transaction with the time limit as its statement_timeout, it
// declares a cursor for the translated text (sent alone, by the extended protocol, so
// that it is exactly one statement), moves over the rows before the window, fetches
// the window in batches and moves over the rest to count them. Only the window's rows
// are kept, so memory stays with the page whatever the result's size. A read outside
// the window runs the query again for the rows it needs.
//
// Where the paging plan (JetPage.h) proves that the page's query has the count's rows
// and its tables' primary keys make its order total, the window is the statement's own
// LIMIT and OFFSET, so the server reads the page only; the keys, appended to the
// order, break ties the same way for every window and for a read of the whole result.
// A count query told the page that follows it (SetNextPage) reads that page in the
// same transaction and round trip, and leaves it on the connection for the page's
// query to take.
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
#include "db/postgres/PgCatalog.h"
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
  void SetNextPage(std::string dataSql, std::int64_t first, std::int64_t count) override;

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

  // The statements of one run of the query on cursor `cursor` (from its DECLARE on,
  // without the transaction's), and where their results are.
  struct RunSteps {
    std::vector<std::string> sql;
    std::size_t moveAt = 0;   // the MOVE over the rows before the window, when moved
    std::size_t fetchAt = 0;  // the FETCH of the first batch
    std::size_t restAt = 0;   // the MOVE that counts the rest, when restCounted
    bool moved = false;
    bool restCounted = false;
    std::int64_t firstBatch = 0;  // rows the first FETCH asks for
  };
  // A page read ahead by a count query, for the page's query to take: what the page's
  // query would have asked and got itself, or how it failed.
  struct Ahead {
    std::string sql;       // the page's query, as written
    std::string countSql;  // the count query it follows
    std::int64_t first = 0;
    std::int64_t count = 0;
    std::shared_ptr<const ServerCatalog> catalog;  // what it was translated with
    RunSteps steps;
    bool countAll = true;
    std::vector<ResultPtr> results;  // of steps.sql, in order
    std::string failure;             // set: the page failed with this message
    bool broken = false;             // ... and the connection with it
    std::chrono::steady_clock::time_point until;  // taken later, it is dropped
    JetTranslation translation;      // the page query's, as Prepare makes them
    std::vector<std::pair<std::string, std::string>> labels;
    std::string ordered;
    bool sameRows = false;
  };

 private:
  struct Cell {
    std::size_t offset = 0;  // start in bytes_
    std::uint32_t length = 0;
    bool null = true;
  };

  // Runs the query and keeps `count` rows from row `from` on; counts the whole result
  // when `count` is true. Returns the number of rows counted (or seen).
  // countAll is false when the paging plan proves the count (countKnown_ is then set).
  std::int64_t Run(std::int64_t from, std::int64_t count, bool countAll) const;
  // Translates the text and plans its order and window against the server's catalog.
  void Prepare(std::shared_ptr<const ServerCatalog> catalog) const;
  RunSteps Steps(const std::string& cursor, std::int64_t from, std::int64_t count,
                 bool countAll) const;
  // Keeps the window's rows from results[base...] of `steps`; returns the rows counted
  // (or seen), *atEnd true when the result ended within them.
  std::int64_t Absorb(const std::vector<ResultPtr>& results, std::size_t base,
                      const RunSteps& steps, std::int64_t from, std::int64_t count,
                      bool* atEnd) const;
  // Opens from a page a count query read ahead; false when there is none for it.
  bool OpenAhead();
  // The page that follows this count query, planned to be read with it; null when it
  // cannot be (its text does not translate, or its window takes more than one batch).
  std::unique_ptr<Ahead> PlanAhead(const std::shared_ptr<const ServerCatalog>& catalog) const;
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

  // Set by Prepare for the catalog it was made with.
  mutable std::shared_ptr<const ServerCatalog> preparedFor_;
  mutable std::string ordered_;  // the text, its order made total by the keys; "" for none
  mutable bool sameRows_ = false;  // the plan proves the count query's rows
  mutable bool countKnown_ = false;  // the last run took its count from the count query

  bool hasNext_ = false;  // SetNextPage was called
  std::string nextSql_;
  std::int64_t nextFirst_ = 0;
  std::int64_t nextCount_ = 0;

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
