// A query on a SQLite connection, with the cursor the page and the services use. Open
// prepares the text through the connection's choke point, then learns the result's
// row count, the kinds of its values (which decide the class of a computed column)
// and the rows of the window (all rows when no window is set) the cheapest way it can
// prove gives the same answer:
// - from the process-wide result cache, when the same text was stepped before on the
//   same data: a small result is kept there whole; of a big one the count and kinds
//   are, and then only the window is read;
// - when the dialect layer proves that the text has as many rows as the count that
//   SetCounted names, and every column's class is known without its values: the count
//   is the row count, and only the window is read (pushed into the statement as
//   LIMIT/OFFSET when the order is total, on the turned order from the end for a window
//   near it, else stepped up to the window's end);
// - otherwise by stepping the whole result once under the time limit, as a cursor that
//   fetches everything would; what it learns goes into the cache.
// A text that is one plain SELECT of tables has its order made total on every one of
// these ways alike (the tables' rowids appended to its ORDER BY), so that ties come in
// the same order however the rows are read. A deep window of such a text is read by
// the result's ordered keys when they are kept: the rowids of its one table, or for a
// join the tuple of its tables' rowids per row, each row then looked up by its tuple. A read outside the kept rows steps the
// statement again to that row, forward from where it stands when it can. Close
// releases the statements, the fields and every kept row.
//
// Threads: used by one thread at a time (the one serving the owning session).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/AccessType.h"
#include "db/JetPage.h"
#include "db/Query.h"
#include "db/ResultCache.h"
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
  void SetCounted(std::string countSql, std::int64_t total) override;

  int FieldCount() const override { return static_cast<int>(fields_.size()); }
  const Field& Fields(int index) const override;
  const Field& FieldByName(std::string_view name) const override;

  std::int64_t RecordCount() const override { return recordCount_; }
  bool Eof() const override { return !active_ || position_ >= recordCount_; }
  void MoveBy(std::int64_t n) override;
  void Next() override { MoveBy(1); }
  DataVersion CacheableAt() const override { return active_ && cacheable_ ? version_ : 0; }

  // One pass, one row kept at a time; the time limit counts only the time inside Fetch.
  void OpenForward() override;
  bool Fetch() override;

  // For the background builder (KeyBuilder.h): reads the ordered keys of the text's
  // result and stores them into the result cache, when the cache knows the result at
  // `version` (still the current one) and holds no keys for it yet. Leaves the query
  // closed. Throws DbError as Open does.
  void BuildKeys(DataVersion version);

  // The value of column `index` at the current row, for SqliteField. At the end of a
  // result the cursor reads its last row, as the platform's cursor does; an empty
  // result reads nulls. May step the statement again (and throw DbError) when the row
  // is not kept.
  CellValue CurrentValue(int index) const;

 private:
  void PrepareText();
  void MakeFields();
  void CountAndKeep(ResultFacts* learnt);
  void KeepCurrentRow(sqlite3_stmt* stmt) const;
  void LoadRows(std::int64_t from) const;
  void ReleaseRows() const;
  void SetClasses(const std::vector<std::uint8_t>& kinds);
  void UseWhole(const ResultFacts& facts);
  void UseWindow(const ResultFacts& facts);
  std::string WindowKey() const;
  bool MakeOrderTotal(const PagePlan& plan);
  bool ClassesKnownWithoutValues();
  bool HoldsLargeIntegers(const char* database, const char* table, const char* column);
  void ReadWindow();
  void ReadPage();
  bool ReadPageFromEnd(std::int64_t after);
  void ReadLimited(char kind, const std::string& text, std::int64_t count, std::int64_t offset);
  bool OrderNeedsSort();
  std::vector<std::int64_t> OrderedKeys();
  bool ReadByKeys(const std::vector<std::int64_t>& keys);
  bool ReadByTuples(const std::vector<std::int64_t>& keys);
  bool TuplesAreLookups();
  bool KeysUsable();
  void KeepKeys(std::vector<std::int64_t> keys);
  bool KeysFit() const;

  ResultCache* Cache() const;

  SqliteConnection* connection_;  // not owned; outlives the query
  std::string sql_;
  // The statement the cursor steps: the text's own, or the same with its order made
  // total (then the text's own waits in plainStmt_ to be handed back on Close).
  StatementPtr stmt_;
  std::vector<AccessType> types_;  // each column's Access type from the dialect layer
  StatementPtr plainStmt_;
  bool cacheable_ = false;     // the text reads nothing that is not deterministic
  std::vector<std::uint8_t> kinds_;  // the kinds of values the classes were set from
  bool windowCostly_ = false;  // Open read more than the window's rows to get them
  DataVersion version_ = 0;    // the data version asked before the statement ran; 0: none
  std::string orderedSql_;     // the text with its order made total; "" when not
  std::string backSql_;        // the same order turned, last row first; "" when not
  // For a plain SELECT of tables whose order is made total: the ordered text with each
  // table's rowid as a last column (appweb_key0, appweb_key1, ...), and keyWidth_, the
  // number of tables; "" and 0 otherwise. Of one table, the text that reads rows by
  // their rowids, in two parts around the list of rowids; of a join, the text that
  // reads one row by its tuple of rowids (?1, ?2, ...).
  std::string keysSql_;
  int keyWidth_ = 0;
  std::string byKeysHead_;
  std::string byKeysTail_;
  std::string byTupleSql_;
  // What SetCounted said: the count's text and its row count.
  bool counted_ = false;
  std::string countSql_;
  std::int64_t total_ = 0;
  std::vector<SqliteField> fields_;
  bool active_ = false;
  std::int64_t recordCount_ = 0;
  std::int64_t position_ = 0;  // 0-based row of the cursor; recordCount_ at the end

  // Forward reading (OpenForward): open so, the end reached, and the time spent inside
  // Fetch so far (what counts against the time limit).
  bool forward_ = false;
  bool forwardDone_ = false;
  std::chrono::steady_clock::duration forwardSpent_{};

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
