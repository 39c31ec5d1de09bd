// A query on a session's connection and its cursor, as the page and the services see
// it. A query is made closed by TSessionAgent::NewQuery; Open runs its text (through
// the dialect layer, the read-only guard and the time limit) and counts the whole
// result; the cursor then moves forward over it. Closing releases the statement and
// every row held, but the object itself stays with its agent.
//
// The cursor steps the result instead of holding it: only the rows inside the window
// set by SetWindow (all rows when none is set) are kept while counting; reading outside
// the window still works, by stepping the statement again.
//
// Threads: a query is used by one thread at a time (the one serving its session).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "db/FieldClass.h"
#include "db/ResultCache.h"

namespace appweb::db {

// Text and blob bytes a query keeps for one window at the most, unless the host sets
// another bound (DbSettings::maxPageBytes, its largest reply). A page is built whole in
// memory (its rows, then its JSON text, then the compressed reply), so a page of very
// long values, such as 830 rows of printf('%.*c', 10000000, 'x'), would take tens of GB
// and bring the whole server down; past this a query fails with a clear message
// instead. Real pages hold a few KB.
inline constexpr std::size_t kMaxKeptBytes = 64u << 20;

// One column of a query, read at the cursor's current row. Valid while its query is
// open; the values change as the cursor moves.
class Field {
 public:
  virtual ~Field() = default;

  // The column's name: its own name, "COLUMN%d" when it has none, "%s_%d" when it
  // repeats an earlier column's name.
  virtual const std::string& FieldName() const = 0;
  virtual FieldClass Class() const = 0;

  virtual bool IsNull() const = 0;
  // The value as a 32-bit integer (null gives 0).
  virtual std::int32_t AsInteger() const = 0;
  // The value as a double (null gives 0).
  virtual double AsFloat() const = 0;
  // The value as text (null gives ""): dates "yyyy-mm-dd" or "yyyy-mm-dd hh:nn:ss",
  // yes/no "True" or "False", numbers in their shortest exact form.
  virtual std::string AsString() const {
    std::string out;
    AppendAsString(out);
    return out;
  }
  // Appends AsString() to out without a temporary, for the serializer's hot path.
  virtual void AppendAsString(std::string& out) const = 0;
  // The raw bytes of a text or binary value ("" for null or a number).
  virtual std::string_view AsBytes() const = 0;
};

class Query {
 public:
  virtual ~Query() = default;

  // The Jet SQL text the query was made with.
  virtual const std::string& SQL() const = 0;

  // Runs the text and counts its result, leaving the cursor on the first row. Opens
  // the connection first when it is closed. Throws DbError on any failure; the query
  // is then closed.
  virtual void Open() = 0;
  // Releases the statement and the rows. Closing a closed query does nothing.
  virtual void Close() = 0;
  virtual bool Active() const = 0;

  // Tells an unopened query which rows the caller will read: `count` rows from the
  // 0-based row `first` on. Rows outside it are counted but not kept. Optional.
  virtual void SetWindow(std::int64_t first, std::int64_t count) = 0;
  // Tells an unopened query that countSql, opened just before, counted `total` rows.
  // Where the dialect layer proves that this query has as many rows as that count
  // (see JetPage.h), the query may take its RecordCount from it and read only the
  // window instead of stepping its whole result. Optional; the result is the same.
  virtual void SetCounted(std::string countSql, std::int64_t total) = 0;
  // Tells an unopened count query the data query that will be opened right after it
  // with this window (SetWindow's), so that a backend may read both at once. Optional;
  // the results are the same.
  virtual void SetNextPage(std::string /*dataSql*/, std::int64_t /*first*/,
                           std::int64_t /*count*/) {}

  virtual int FieldCount() const = 0;
  // Throws DbError when the index is outside 0 .. FieldCount() - 1.
  virtual const Field& Fields(int index) const = 0;
  // Case-insensitive lookup; throws DbError when no field has the name.
  virtual const Field& FieldByName(std::string_view name) const = 0;

  // The number of rows of the whole result.
  virtual std::int64_t RecordCount() const = 0;
  // True when a move has run past the last row, and at once for an empty result.
  virtual bool Eof() const = 0;
  // Moves forward n rows (n <= 0 stays); stops at the end and sets Eof.
  virtual void MoveBy(std::int64_t n) = 0;
  virtual void Next() = 0;

  // Opens the query to read its result once, forward, row by row, without counting it
  // first: for a result too large to step twice (an export). Fetch then moves to each
  // row in turn; RecordCount counts the rows fetched so far. The time limit counts the
  // time spent inside Fetch, not the time between fetches (the caller may be waiting
  // for its client). Throws DbError as Open does. This default opens and counts the
  // result as Open does, then steps it.
  virtual void OpenForward() {
    Open();
    fetched_ = false;
  }
  // Moves to the next row (the first, after OpenForward); false at the end. Throws
  // DbError when the statement fails or is stopped.
  virtual bool Fetch() {
    if (fetched_) Next();
    fetched_ = true;
    return !Eof();
  }

  // While open: the data version (ResultCache.h) the result was read at, when it may
  // be kept in the result cache (it reads nothing that is not deterministic, and the
  // backend has a cache); 0 otherwise.
  virtual DataVersion CacheableAt() const { return 0; }

 private:
  bool fetched_ = false;  // the default Fetch: the first row has been given
};

}  // namespace appweb::db
