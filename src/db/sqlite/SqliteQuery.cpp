// The SQLite query and its cursor: see SqliteQuery.h.
#include "db/sqlite/SqliteQuery.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "common/Text.h"
#include "db/CursorFields.h"
#include "db/DbError.h"
#include "db/sqlite/SqliteConnection.h"
#include "db/sqlite/ValueText.h"

namespace appweb::db::sqlite {

namespace {

// Rows kept at a time when a read falls outside the window, at the least.
constexpr std::int64_t kMinRowsPerLoad = 64;
// A result at most this big is kept whole in the result cache (the count of a page,
// the country list, a table of a few hundred rows), so that asking it again steps
// nothing; a bigger one leaves its row count and kinds there.
constexpr std::int64_t kMaxWholeRows = 2048;
constexpr std::size_t kMaxWholeBytes = 1u << 20;
// A window starting at most this far in is read with LIMIT/OFFSET: the engine steps or
// keeps that many rows at most. A deeper one is read by the result's ordered keys.
constexpr std::int64_t kShallowRows = 1000;
// The largest share of the cache's budget the keys of one result may take.
constexpr std::size_t kKeysShareOfBudget = 4;
// How a key of a join stands for the missing row of an outer join (a rowid read as
// null). A joined table's own rowid of this value makes the join's keys unusable.
constexpr std::int64_t kNoRowKey = std::numeric_limits<std::int64_t>::min();

// Where a statement derived from a text is kept among the connection's statements:
// never under a text a user could write (no Jet text holds a 0x01).
std::string KeptAs(char what, std::string_view sql) {
  std::string key = "\x01";
  key += what;
  key += sql;
  return key;
}

std::string Quoted(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// The whole result as the cache keeps it: the number of cells, the cells, their bytes.
std::string PackRows(const std::vector<Cell>& cells, const std::string& bytes) {
  std::string out;
  const std::uint64_t n = cells.size();
  out.reserve(sizeof n + cells.size() * sizeof(Cell) + bytes.size());
  out.append(reinterpret_cast<const char*>(&n), sizeof n);
  out.append(reinterpret_cast<const char*>(cells.data()), cells.size() * sizeof(Cell));
  out.append(bytes);
  return out;
}

void UnpackRows(const std::string& packed, std::vector<Cell>& cells, std::string& bytes) {
  std::uint64_t n = 0;
  std::memcpy(&n, packed.data(), sizeof n);
  cells.resize(n);
  std::memcpy(static_cast<void*>(cells.data()), packed.data() + sizeof n, n * sizeof(Cell));
  bytes.assign(packed, sizeof n + n * sizeof(Cell));
}

// Appends the statement's current row to cells and bytes.
void AppendRow(sqlite3_stmt* stmt, int columns, std::vector<Cell>& cells, std::string& bytes) {
  for (int i = 0; i < columns; ++i) {
    Cell cell;
    cell.type = static_cast<std::uint8_t>(sqlite3_column_type(stmt, i));
    switch (cell.type) {
      case SQLITE_INTEGER: cell.integer = sqlite3_column_int64(stmt, i); break;
      case SQLITE_FLOAT: cell.real = sqlite3_column_double(stmt, i); break;
      case SQLITE_TEXT:
      case SQLITE_BLOB: {
        const void* data = cell.type == SQLITE_TEXT
                               ? static_cast<const void*>(sqlite3_column_text(stmt, i))
                               : sqlite3_column_blob(stmt, i);
        const int length = sqlite3_column_bytes(stmt, i);
        cell.offset = bytes.size();
        cell.length = static_cast<std::uint32_t>(length);
        if (length > 0) bytes.append(static_cast<const char*>(data), static_cast<std::size_t>(length));
        break;
      }
      default: cell.type = SQLITE_NULL; break;
    }
    cells.push_back(cell);
  }
}

std::uint8_t KindOf(sqlite3_stmt* stmt, int column, bool numberClass) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: {
      const std::int64_t v = sqlite3_column_int64(stmt, column);
      const bool fits = v >= std::numeric_limits<std::int32_t>::min() &&
                        v <= std::numeric_limits<std::int32_t>::max();
      return fits ? kSawInteger : kSawLargeInteger;
    }
    case SQLITE_FLOAT: return kSawReal;
    case SQLITE_TEXT: {
      if (!numberClass) return kSawText;
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      const std::string_view value(text != nullptr ? text : "",
                                   static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
      return ParseDouble(value) ? kSawText : kSawText | kSawNonNumericText;
    }
    case SQLITE_BLOB: return kSawBlob;
    default: return 0;
  }
}

// An AutoNumber column: a table's INTEGER PRIMARY KEY declared AUTOINCREMENT.
bool IsAutoIncrement(sqlite3_stmt* stmt, int column) {
  const char* table = sqlite3_column_table_name(stmt, column);
  const char* origin = sqlite3_column_origin_name(stmt, column);
  if (table == nullptr || origin == nullptr) return false;
  int autoinc = 0;
  const int rc = sqlite3_table_column_metadata(sqlite3_db_handle(stmt),
                                               sqlite3_column_database_name(stmt, column), table,
                                               origin, nullptr, nullptr, nullptr, nullptr, &autoinc);
  return rc == SQLITE_OK && autoinc != 0;
}

}  // namespace

SqliteQuery::SqliteQuery(SqliteConnection& connection, std::string sql)
    : connection_(&connection), sql_(std::move(sql)) {}

SqliteQuery::~SqliteQuery() = default;

void SqliteQuery::SetWindow(std::int64_t first, std::int64_t count) {
  hasWindow_ = true;
  windowFirst_ = std::max<std::int64_t>(first, 0);
  windowCount_ = std::max<std::int64_t>(count, 0);
}

void SqliteQuery::SetCounted(std::string countSql, std::int64_t total) {
  counted_ = true;
  countSql_ = std::move(countSql);
  total_ = total;
}

void SqliteQuery::PrepareText() {
  Prepared prepared = connection_->Prepare(sql_, &cacheable_);
  stmt_ = std::move(prepared.stmt);
  types_ = std::move(prepared.types);
}

ResultCache* SqliteQuery::Cache() const { return version_ != 0 ? connection_->Results() : nullptr; }

void SqliteQuery::Open() {
  if (active_) return;
  try {
    PrepareText();
    MakeFields();
    ResultCache* results = connection_->Results();
    version_ = cacheable_ && results != nullptr ? results->Version() : 0;
    const std::string key = ResultCache::QueryKey(sql_);
    const std::shared_ptr<const ResultFacts> known =
        version_ != 0 ? results->Find(key, version_) : nullptr;
    windowCostly_ = false;
    std::shared_ptr<const ResultFacts> window;
    if (known && known->rows.empty() && hasWindow_) window = results->Find(WindowKey(), version_);
    if (known && !known->rows.empty()) {
      UseWhole(*known);
    } else if (window) {
      // A read outside the window then steps the same order as the one kept.
      MakeOrderTotal(PlanPage({}, sql_, &connection_->DialectCatalog()));
      UseWindow(*window);
    } else {
      const PagePlan plan = PlanPage(counted_ ? std::string_view(countSql_) : std::string_view(), sql_,
                                     &connection_->DialectCatalog());
      MakeOrderTotal(plan);
      if (known) {
        recordCount_ = known->rowCount;
        kinds_ = known->valueKinds;
        SetClasses(kinds_);
        ReadWindow();
      } else if (counted_ && plan.sameRows && ClassesKnownWithoutValues()) {
        // Proven: as many rows as the count, and no value outside the window can
        // change a column's class or raise an error.
        recordCount_ = std::max<std::int64_t>(total_, 0);
        if (Cache() != nullptr) {
          ResultFacts facts;
          facts.rowCount = recordCount_;
          Cache()->Store(key, version_, std::move(facts));
        }
        ReadWindow();
      } else {
        ResultFacts facts;
        CountAndKeep(&facts);
        kinds_ = facts.valueKinds;
        windowCostly_ = true;
        if (Cache() != nullptr) Cache()->Store(key, version_, std::move(facts));
      }
      // A window that cost more than its own rows to read is kept, so that the same
      // page asked again reads nothing.
      if (windowCostly_ && hasWindow_ && Cache() != nullptr) {
        ResultFacts facts;
        facts.rowCount = recordCount_;
        facts.valueKinds = kinds_;
        facts.rows = PackRows(cells_, bytes_);
        Cache()->Store(WindowKey(), version_, std::move(facts));
      }
    }
  } catch (...) {
    Close();
    throw;
  }
  active_ = true;
  position_ = 0;
}

// The rows of the window, the row count being known: one page of the ordered text
// when its order is total (only the page is read), else the text's own statement
// stepped up to the window's end.
void SqliteQuery::ReadWindow() {
  ReleaseRows();
  nextRow_ = -1;
  const std::int64_t first = hasWindow_ ? windowFirst_ : 0;
  if (first >= recordCount_ || (hasWindow_ && windowCount_ == 0)) {
    keptFirst_ = first;
    return;
  }
  if (!orderedSql_.empty() && hasWindow_) {
    const bool deep = windowFirst_ > kShallowRows;
    ResultCache* results = Cache();
    bool wantKeys = false;
    std::shared_ptr<const ResultFacts> known;
    if (!keysSql_.empty() && results != nullptr) {
      known = results->Find(ResultCache::QueryKey(sql_), version_);
      if (known && known->keyWidth == keyWidth_ &&
          static_cast<std::int64_t>(known->keys.size()) == recordCount_ * keyWidth_ &&
          ReadByKeys(known->keys)) {
        return;
      }
      // Keys for every later page of a big result, made in the background once this
      // page is read (before, they would take the other core from it), unless they were
      // found too large for the cache or unusable before.
      wantKeys = recordCount_ > kShallowRows && KeysFit() && !(known && known->keyWidth < 0) && !deep;
    }
    // A deep window at most kShallowRows from the end (the last page) is read from the
    // end: the order being total, LIMIT/OFFSET on the turned order gives the same rows,
    // last first, where counting from the start steps every row before the window or
    // sorts them all.
    const std::int64_t after = recordCount_ - windowFirst_ > windowCount_
                                   ? recordCount_ - windowFirst_ - windowCount_
                                   : 0;
    if (deep && after <= kShallowRows && ReadPageFromEnd(after)) {
      // Costly only where the engine sorts: its top-N sort still reads every row.
      windowCostly_ = OrderNeedsSort();
      if (!keysSql_.empty() && results != nullptr) results->WantKeys(sql_, version_);
      return;
    }
    // LIMIT/OFFSET where the engine walks an index in the order (it skips rows without
    // reading them); where it would sort, a deep window is read by the keys (the sort
    // of the keys alone), else by stepping the sorted result to the window: the
    // engine's top-N sort of a deep window keeps every row before it in a temporary
    // b-tree, much slower.
    const bool sorts = (deep || recordCount_ > kShallowRows) && OrderNeedsSort();
    if (!deep || !sorts) {
      ReadPage();
      windowCostly_ = deep || sorts;
      if ((deep || wantKeys) && !keysSql_.empty() && results != nullptr) results->WantKeys(sql_, version_);
      return;
    }
    if (!keysSql_.empty() && KeysFit() && !(known && known->keyWidth < 0) && KeysUsable()) {
      std::vector<std::int64_t> keys = OrderedKeys();
      const bool read =
          static_cast<std::int64_t>(keys.size()) == recordCount_ * keyWidth_ && ReadByKeys(keys);
      // Kept for the later pages, or noted as unusable so that they do not pay again.
      if (results != nullptr) KeepKeys(read ? std::move(keys) : std::vector<std::int64_t>());
      if (read) return;
    }
  }
  LoadRows(first);
  windowCostly_ = true;
}

// Puts the ordered keys into the cache, or, given none, notes there that the result's
// keys are too large to keep or cannot read its rows.
void SqliteQuery::KeepKeys(std::vector<std::int64_t> keys) {
  ResultCache* results = Cache();
  const std::string key = ResultCache::QueryKey(sql_);
  if (KeysFit() && !keys.empty()) {
    results->StoreKeys(key, version_, std::move(keys), keyWidth_);
  } else {
    results->StoreKeys(key, version_, {}, -1);
  }
}

// Whether the ordered keys of the whole result fit in their share of the cache's
// budget. They are read only then: the keys of a result too big for the cache would
// cost memory in proportion to its rows for a single page.
bool SqliteQuery::KeysFit() const {
  const ResultCache* results = Cache();
  return results != nullptr && keyWidth_ > 0 &&
         static_cast<std::uint64_t>(recordCount_) <=
             results->BudgetBytes() / kKeysShareOfBudget / sizeof(std::int64_t) /
                 static_cast<std::uint64_t>(keyWidth_);
}

// Whether the keys can read the result's rows at the cost of the rows: always for one
// table (its rows by rowid); for a join, when the engine finds the row of a tuple of
// rowids by looking up each table by its rowid, and scans none.
bool SqliteQuery::KeysUsable() { return keyWidth_ == 1 || (keyWidth_ > 1 && TuplesAreLookups()); }

bool SqliteQuery::TuplesAreLookups() {
  StatementPtr plan = connection_->PrepareOwn({}, "EXPLAIN QUERY PLAN " + byTupleSql_, true);
  bool lookups = true;
  int steps = 0;
  while (sqlite3_step(plan.get()) == SQLITE_ROW) {
    ++steps;
    const auto* detail = reinterpret_cast<const char*>(sqlite3_column_text(plan.get(), 3));
    const std::string_view text = detail != nullptr ? detail : "";
    if (text.substr(0, 7) != "SEARCH " || text.find("(rowid=?)") == std::string_view::npos) {
      lookups = false;
    }
  }
  return lookups && steps == keyWidth_;
}

void SqliteQuery::BuildKeys(DataVersion version) {
  struct CloseOnExit {
    SqliteQuery* query;
    ~CloseOnExit() { query->Close(); }
  } closer{this};
  PrepareText();
  ResultCache* results = connection_->Results();
  if (!cacheable_ || results == nullptr) return;
  version_ = results->Version();
  if (version_ != version) return;
  const auto known = results->Find(ResultCache::QueryKey(sql_), version_);
  if (!known || !known->keys.empty() || known->keyWidth != 0) return;
  MakeFields();
  MakeOrderTotal(PlanPage({}, sql_, &connection_->DialectCatalog()));
  if (keysSql_.empty()) return;
  recordCount_ = known->rowCount;
  if (!KeysFit() || !KeysUsable()) {
    KeepKeys({});  // noted, so that no page asks for them again
    return;
  }
  std::vector<std::int64_t> keys = OrderedKeys();
  if (static_cast<std::int64_t>(keys.size()) != recordCount_ * keyWidth_) keys.clear();
  KeepKeys(std::move(keys));  // none: noted, as above
}

// Whether the engine sorts the ordered text in a temporary b-tree rather than walking
// an index in its order.
bool SqliteQuery::OrderNeedsSort() {
  StatementPtr plan = connection_->PrepareOwn(KeptAs('E', sql_), "EXPLAIN QUERY PLAN " + orderedSql_, false);
  bool sorts = false;
  while (sqlite3_step(plan.get()) == SQLITE_ROW) {
    const auto* detail = reinterpret_cast<const char*>(sqlite3_column_text(plan.get(), 3));
    if (detail != nullptr && std::strstr(detail, "TEMP B-TREE") != nullptr) sorts = true;
  }
  connection_->Recycle(KeptAs('E', sql_), std::move(plan));
  return sorts;
}

// The rowids of the tables of the ordered text, row by row in its order (keyWidth_ a
// row): a pass over the whole result that reads only the keys (the engine leaves out
// the other columns). Empty when the result is no longer what was counted, or when a
// joined table's rowid is the value that stands for an outer join's missing row.
std::vector<std::int64_t> SqliteQuery::OrderedKeys() {
  std::string sql = "SELECT ";
  for (int k = 0; k < keyWidth_; ++k) {
    if (k > 0) sql += ", ";
    sql += "appweb_key" + std::to_string(k);
  }
  sql += " FROM (" + keysSql_ + ")";
  StatementPtr stmt = connection_->PrepareOwn(KeptAs('K', sql_), sql, false);
  std::vector<std::int64_t> keys;
  const auto wanted = static_cast<std::size_t>(recordCount_) * static_cast<std::size_t>(keyWidth_);
  keys.reserve(wanted);
  {
    TimeLimit limit(sqlite3_db_handle(stmt.get()), connection_->Bounds());
    int rc;
    bool usable = true;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
      for (int k = 0; k < keyWidth_; ++k) {
        const bool none = sqlite3_column_type(stmt.get(), k) == SQLITE_NULL;
        const std::int64_t key = none ? kNoRowKey : sqlite3_column_int64(stmt.get(), k);
        if (!none && key == kNoRowKey && keyWidth_ > 1) usable = false;
        keys.push_back(key);
      }
      // A result grown since it was counted is read no further: its keys are not kept.
      if (!usable || keys.size() > wanted) {
        rc = SQLITE_DONE;
        break;
      }
    }
    if (rc != SQLITE_DONE) {
      sqlite3_reset(stmt.get());
      SqliteConnection::ThrowStepError(stmt.get(), rc, limit);
    }
    if (!usable) keys.clear();
  }
  connection_->Recycle(KeptAs('K', sql_), std::move(stmt));
  return keys;
}

// The window's rows by their keys, in the ordered text's order, which is the order of
// the keys. Of one table: the rows with those rowids. False when a row is missing.
bool SqliteQuery::ReadByKeys(const std::vector<std::int64_t>& keys) {
  if (keyWidth_ > 1) return ReadByTuples(keys);
  const auto from = static_cast<std::size_t>(windowFirst_);
  const std::size_t to = std::min(keys.size(), from + static_cast<std::size_t>(std::min<std::int64_t>(
                                                           windowCount_, recordCount_)));
  std::string sql = byKeysHead_;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) sql += ',';
    sql += std::to_string(keys[i]);
  }
  sql += byKeysTail_;
  StatementPtr stmt = connection_->PrepareOwn({}, sql, false);
  keptFirst_ = windowFirst_;
  keptCount_ = 0;
  TimeLimit limit(sqlite3_db_handle(stmt.get()), connection_->Bounds());
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    KeepCurrentRow(stmt.get());
    ++keptCount_;
  }
  if (rc != SQLITE_DONE) SqliteConnection::ThrowStepError(stmt.get(), rc, limit);
  return true;
}

// Of a join: each row of the window looked up by its tuple of rowids, one statement
// stepped once a row. A tuple that finds no row, or more than one, means the data are
// no longer those the keys were read from: the window is then read another way.
bool SqliteQuery::ReadByTuples(const std::vector<std::int64_t>& keys) {
  const std::int64_t end = windowFirst_ + std::min(windowCount_, recordCount_ - windowFirst_);
  const std::string keptAs = KeptAs('R', sql_);
  StatementPtr lookup = connection_->PrepareOwn(keptAs, byTupleSql_, true);
  sqlite3_stmt* stmt = lookup.get();
  keptFirst_ = windowFirst_;
  keptCount_ = 0;
  bool found = true;
  {
    TimeLimit limit(sqlite3_db_handle(stmt), connection_->Bounds());
    for (std::int64_t row = windowFirst_; row < end && found; ++row) {
      const auto at = static_cast<std::size_t>(row) * static_cast<std::size_t>(keyWidth_);
      for (int k = 0; k < keyWidth_; ++k) {
        const std::int64_t key = keys[at + static_cast<std::size_t>(k)];
        if (key == kNoRowKey) {
          sqlite3_bind_null(stmt, k + 1);
        } else {
          sqlite3_bind_int64(stmt, k + 1, key);
        }
      }
      int rc = sqlite3_step(stmt);
      if (rc == SQLITE_ROW) {
        KeepCurrentRow(stmt);
        ++keptCount_;
        rc = sqlite3_step(stmt);
        found = rc == SQLITE_DONE;
      } else if (rc == SQLITE_DONE) {
        found = false;
      }
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        sqlite3_reset(stmt);
        SqliteConnection::ThrowStepError(stmt, rc, limit);
      }
      sqlite3_reset(stmt);
    }
  }
  connection_->Recycle(keptAs, std::move(lookup), cacheable_);
  if (!found) ReleaseRows();
  return found;
}

void SqliteQuery::ReadPage() { ReadLimited('P', orderedSql_, windowCount_, windowFirst_); }

// Keeps, as the window's rows, those of `text` with LIMIT `count` OFFSET `offset`; the
// statement is kept among the connection's as `kind`.
void SqliteQuery::ReadLimited(char kind, const std::string& text, std::int64_t count,
                              std::int64_t offset) {
  const std::string keptAs = KeptAs(kind, sql_);
  StatementPtr page = connection_->PrepareOwn(keptAs, text + " LIMIT ?1 OFFSET ?2", true);
  sqlite3_stmt* stmt = page.get();
  sqlite3_bind_int64(stmt, 1, count);
  sqlite3_bind_int64(stmt, 2, offset);
  keptFirst_ = windowFirst_;
  keptCount_ = 0;
  {
    TimeLimit limit(sqlite3_db_handle(stmt), connection_->Bounds());
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      KeepCurrentRow(stmt);
      ++keptCount_;
    }
    if (rc != SQLITE_DONE) {
      sqlite3_reset(stmt);
      SqliteConnection::ThrowStepError(stmt, rc, limit);
    }
  }
  connection_->Recycle(keptAs, std::move(page), cacheable_);
}

// The window's rows read from the end of the result, `after` rows after the window
// left out, and put back in the result's order. False, with nothing kept, when fewer
// rows come than the window holds (the result shrank since it was counted): the window
// is then read from the start, as any other.
bool SqliteQuery::ReadPageFromEnd(std::int64_t after) {
  const std::int64_t count = recordCount_ - windowFirst_ - after;
  ReadLimited('B', backSql_, count, after);
  if (keptCount_ != count) {
    ReleaseRows();
    return false;
  }
  // Last first: the rows turned back, the cells of each row kept together.
  const std::size_t width = fields_.size();
  for (std::size_t i = 0, j = static_cast<std::size_t>(count) - 1; i < j; ++i, --j) {
    std::swap_ranges(cells_.begin() + static_cast<std::ptrdiff_t>(i * width),
                     cells_.begin() + static_cast<std::ptrdiff_t>((i + 1) * width),
                     cells_.begin() + static_cast<std::ptrdiff_t>(j * width));
  }
  return true;
}

std::string SqliteQuery::WindowKey() const {
  std::string key = "W";
  key += std::to_string(windowFirst_);
  key += ',';
  key += std::to_string(windowCount_);
  key += '\x1f';
  key += sql_;
  return key;
}

void SqliteQuery::UseWindow(const ResultFacts& facts) {
  recordCount_ = facts.rowCount;
  SetClasses(facts.valueKinds);
  ReleaseRows();
  UnpackRows(facts.rows, cells_, bytes_);
  keptFirst_ = windowFirst_;
  keptCount_ = fields_.empty() ? 0 : static_cast<std::int64_t>(cells_.size() / fields_.size());
  nextRow_ = -1;
}

void SqliteQuery::UseWhole(const ResultFacts& facts) {
  recordCount_ = facts.rowCount;
  SetClasses(facts.valueKinds);
  ReleaseRows();
  UnpackRows(facts.rows, cells_, bytes_);
  keptFirst_ = 0;
  keptCount_ = recordCount_;
}

void SqliteQuery::SetClasses(const std::vector<std::uint8_t>& kinds) {
  if (kinds.size() != fields_.size()) return;  // the classes the declared types give
  for (std::size_t k = 0; k < fields_.size(); ++k) {
    SqliteField& field = fields_[k];
    if (field.ClassFromValues()) {
      field.SetClass(ClassOfValues(kinds[k]));
    } else if (field.ClassInferred()) {
      field.SetClass(ClassOfTypedValues(field.Class(), kinds[k]));
    } else {
      field.SetClass(WidenForLargeValues(field.Class(), kinds[k]));
    }
  }
}

// Appends each table's rowid to the order of a plain SELECT of tables, so that the
// order is total: no two rows tie, and every plan of the engine gives the same order.
// A table whose "rowid" is not its row key (a view, a WITHOUT ROWID table, a column
// of that name) leaves the order as written.
bool SqliteQuery::MakeOrderTotal(const PagePlan& plan) {
  orderedSql_.clear();
  backSql_.clear();
  keysSql_.clear();
  keyWidth_ = 0;
  byTupleSql_.clear();
  if (plan.keySources.empty()) return false;
  sqlite3* db = connection_->Handle();
  std::vector<std::string> keys;
  for (const PagePlan::KeySource& source : plan.keySources) {
    const char* type = nullptr;
    int primaryKey = 0;
    const int rc = sqlite3_table_column_metadata(
        db, source.schema.empty() ? nullptr : source.schema.c_str(), source.table.c_str(), "rowid",
        &type, nullptr, nullptr, &primaryKey, nullptr);
    if (rc != SQLITE_OK || primaryKey == 0 || type == nullptr || !common::EqualsNoCase(type, "INTEGER")) {
      return false;
    }
    keys.push_back(source.qualifier + ".rowid");
  }
  std::string ordered = PlannedSql(plan, keys);
  // The rows can be named by their keys, for deep windows: of one table by its rowid,
  // of a join by the tuple of its tables' rowids (null for an outer join's missing row).
  PagePlan keyed = plan;
  std::string tuple;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    keyed.list += ", " + keys[k] + " AS appweb_key" + std::to_string(k);
    if (k > 0) tuple += " AND ";
    tuple += keys[k] + " IS ?" + std::to_string(k + 1);
  }
  if (keys.size() == 1) {
    byKeysHead_ = plan.list + " FROM " + plan.from + " WHERE " + keys[0] + " IN (";
    byKeysTail_ = ") ORDER BY " + (plan.order.empty() ? std::string() : plan.order + ", ") + keys[0];
  } else {
    byTupleSql_ = plan.list + " FROM " + plan.from + " WHERE " + tuple;
  }
  StatementPtr stmt;
  try {
    stmt = connection_->PrepareOwn(KeptAs('T', sql_), ordered, false);
  } catch (const DbError&) {
    return false;
  }
  keysSql_ = PlannedSql(keyed, keys);
  keyWidth_ = static_cast<int>(keys.size());
  plainStmt_ = std::move(stmt_);
  stmt_ = std::move(stmt);
  orderedSql_ = std::move(ordered);
  backSql_ = PlannedSql(plan, keys, -1, 0, true);
  return true;
}

// True when no column's class depends on the values of rows outside the window: each
// has a declared type, and an integer column is proven to hold no value beyond 32 bits
// (which would widen its class) in the table it comes from.
bool SqliteQuery::ClassesKnownWithoutValues() {
  sqlite3_stmt* stmt = stmt_.get();
  for (int i = 0; i < FieldCount(); ++i) {
    const SqliteField& field = fields_[static_cast<std::size_t>(i)];
    if (field.ClassFromValues() || field.ClassInferred()) return false;
    if (!IsIntegerField(field.Class())) continue;
    const char* database = sqlite3_column_database_name(stmt, i);
    const char* table = sqlite3_column_table_name(stmt, i);
    const char* column = sqlite3_column_origin_name(stmt, i);
    if (database == nullptr || table == nullptr || column == nullptr) return false;
    if (HoldsLargeIntegers(database, table, column)) return false;
  }
  return true;
}

// Whether a table's column holds an integer beyond 32 bits (or anything that compares
// beyond them, which counts as yes): an index or the rowid answers at once, another
// column costs one pass of the table, once per data version while the cache holds it.
bool SqliteQuery::HoldsLargeIntegers(const char* database, const char* table,
                                     const char* column) {
  const std::string sql = "SELECT 1 FROM " + Quoted(database) + "." + Quoted(table) + " WHERE " +
                          Quoted(column) + " > 2147483647 OR " + Quoted(column) +
                          " < -2147483648 LIMIT 1";
  const std::string key = "I" + sql;
  if (ResultCache* results = Cache()) {
    if (const auto known = results->Find(key, version_)) return known->rowCount != 0;
  }
  const std::string keptAs = KeptAs('I', sql);
  StatementPtr probe = connection_->PrepareOwn(keptAs, sql, false);
  int rc;
  {
    TimeLimit limit(sqlite3_db_handle(probe.get()), connection_->Bounds());
    rc = sqlite3_step(probe.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      sqlite3_reset(probe.get());
      SqliteConnection::ThrowStepError(probe.get(), rc, limit);
    }
  }
  connection_->Recycle(keptAs, std::move(probe));
  ResultFacts facts;
  facts.rowCount = rc == SQLITE_ROW ? 1 : 0;
  if (ResultCache* results = Cache()) results->Store(key, version_, std::move(facts));
  return rc == SQLITE_ROW;
}

void SqliteQuery::OpenForward() {
  if (active_) return;
  try {
    PrepareText();
    MakeFields();
    // The classes a page of the same text found, when the result cache still knows
    // them; else the first row decides (Fetch).
    kinds_.clear();
    ResultCache* results = connection_->Results();
    if (cacheable_ && results != nullptr) {
      const auto known = results->Find(ResultCache::QueryKey(sql_), results->Version());
      if (known) {
        kinds_ = known->valueKinds;
        SetClasses(kinds_);
      }
    }
  } catch (...) {
    Close();
    throw;
  }
  ReleaseRows();
  forward_ = true;
  forwardDone_ = false;
  forwardSpent_ = {};
  recordCount_ = 0;
  position_ = 0;
  active_ = true;
}

bool SqliteQuery::Fetch() {
  if (!forward_) return Query::Fetch();
  if (!active_ || forwardDone_) return false;
  sqlite3_stmt* stmt = stmt_.get();
  int rc;
  {
    // Only the stepping counts against the time limit, not the caller's time between
    // rows (an export waiting for its client).
    const auto start = std::chrono::steady_clock::now();
    TimeLimit limit(sqlite3_db_handle(stmt), connection_->Bounds(), forwardSpent_);
    rc = sqlite3_step(stmt);
    forwardSpent_ += std::chrono::steady_clock::now() - start;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      sqlite3_reset(stmt);
      forwardDone_ = true;
      SqliteConnection::ThrowStepError(stmt, rc, limit);
    }
  }
  if (rc == SQLITE_DONE) {
    sqlite3_reset(stmt);
    forwardDone_ = true;
    position_ = recordCount_;
    return false;
  }
  if (recordCount_ == 0 && kinds_.size() != fields_.size()) {
    // The first row, the one row a single pass can go by, decides the classes.
    std::vector<std::uint8_t> kinds(fields_.size(), 0);
    for (const SqliteField& field : fields_) {
      kinds[static_cast<std::size_t>(field.Index())] =
          KindOf(stmt, field.Index(), field.ClassInferred() && IsNumericField(field.Class()));
    }
    SetClasses(kinds);
  }
  cells_.clear();
  bytes_.clear();
  KeepCurrentRow(stmt);
  keptFirst_ = recordCount_;
  keptCount_ = 1;
  position_ = recordCount_;
  ++recordCount_;
  return true;
}

void SqliteQuery::Close() {
  active_ = false;
  forward_ = false;
  if (plainStmt_) {
    connection_->Recycle(KeptAs('T', sql_), std::move(stmt_), cacheable_);
    stmt_ = std::move(plainStmt_);
  }
  if (stmt_) {
    connection_->Recycle(sql_, Prepared{std::move(stmt_), std::move(types_)}, cacheable_);
    connection_->ReleaseMemory();
  }
  std::vector<SqliteField>().swap(fields_);
  ReleaseRows();
  recordCount_ = 0;
  position_ = 0;
  nextRow_ = -1;
  orderedSql_.clear();
  backSql_.clear();
  keysSql_.clear();
  keyWidth_ = 0;
  byTupleSql_.clear();
  version_ = 0;
}

void SqliteQuery::ReleaseRows() const {
  std::vector<Cell>().swap(cells_);
  std::string().swap(bytes_);
  keptFirst_ = 0;
  keptCount_ = 0;
}

// Field names: see UniqueFieldName.
void SqliteQuery::MakeFields() {
  const int count = sqlite3_column_count(stmt_.get());
  std::vector<SqliteField> fields;
  fields.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const char* own = sqlite3_column_name(stmt_.get(), i);
    std::string name = UniqueFieldName(own != nullptr ? own : "", i, fields);
    ColumnType type = ColumnTypeOfDeclared(sqlite3_column_decltype(stmt_.get(), i));
    // A computed column has no declared type; the type Jet gives its expression holds.
    FieldClass inferred{};
    if (type.fromValues && static_cast<std::size_t>(i) < types_.size() &&
        FieldClassOf(types_[static_cast<std::size_t>(i)], inferred)) {
      type = ColumnType{inferred, types_[static_cast<std::size_t>(i)] == AccessType::Single, false,
                        true};
    }
    if (type.fieldClass == FieldClass::Integer && !type.fromValues &&
        IsAutoIncrement(stmt_.get(), i)) {
      type.fieldClass = FieldClass::AutoInc;
    }
    fields.emplace_back(*this, i, std::move(name), type);
  }
  fields_ = std::move(fields);
}

void SqliteQuery::CountAndKeep(ResultFacts* learnt) {
  sqlite3_stmt* stmt = stmt_.get();
  const int columns = FieldCount();
  // Columns whose class the values decide or may widen, and what was seen in each.
  std::vector<int> watched;
  for (int i = 0; i < columns; ++i) {
    const SqliteField& field = fields_[static_cast<std::size_t>(i)];
    if (field.ClassFromValues() || field.ClassInferred() || IsIntegerField(field.Class())) {
      watched.push_back(i);
    }
  }
  std::vector<std::uint8_t> kinds(static_cast<std::size_t>(columns), 0);

  const std::int64_t keepFrom = hasWindow_ ? windowFirst_ : 0;
  constexpr std::int64_t kAll = std::numeric_limits<std::int64_t>::max();
  const std::int64_t keepTo =
      hasWindow_ && windowCount_ < kAll - windowFirst_ ? windowFirst_ + windowCount_ : kAll;
  ReleaseRows();
  keptFirst_ = keepFrom;
  // The whole result, for the cache, as long as it stays small.
  bool whole = Cache() != nullptr;
  std::vector<Cell> wholeCells;
  std::string wholeBytes;
  std::int64_t row = 0;
  {
    TimeLimit limit(sqlite3_db_handle(stmt), connection_->Bounds());
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      for (int column : watched) {
        const SqliteField& field = fields_[static_cast<std::size_t>(column)];
        kinds[static_cast<std::size_t>(column)] |=
            KindOf(stmt, column, field.ClassInferred() && IsNumericField(field.Class()));
      }
      if (row >= keepFrom && row < keepTo) KeepCurrentRow(stmt);
      if (whole) {
        AppendRow(stmt, columns, wholeCells, wholeBytes);
        if (row + 1 > kMaxWholeRows ||
            wholeCells.size() * sizeof(Cell) + wholeBytes.size() > kMaxWholeBytes) {
          whole = false;
          std::vector<Cell>().swap(wholeCells);
          std::string().swap(wholeBytes);
        }
      }
      ++row;
    }
    if (rc != SQLITE_DONE) {
      sqlite3_reset(stmt);
      SqliteConnection::ThrowStepError(stmt, rc, limit);
    }
  }
  sqlite3_reset(stmt);  // ends the read; the next load starts from the first row
  nextRow_ = -1;
  recordCount_ = row;
  keptCount_ = std::max<std::int64_t>(0, std::min(row, keepTo) - keepFrom);
  SetClasses(kinds);
  if (learnt != nullptr) {
    learnt->rowCount = row;
    learnt->valueKinds = std::move(kinds);
    if (whole) {
      if (row == 1 && columns == 1 && wholeCells[0].type == SQLITE_INTEGER) {
        learnt->scalar = wholeCells[0].integer;
      }
      learnt->rows = PackRows(wholeCells, wholeBytes);
    }
  }
}

// Appends the statement's current row to the kept cells.
void SqliteQuery::KeepCurrentRow(sqlite3_stmt* stmt) const {
  const int columns = static_cast<int>(fields_.size());
  std::size_t rowBytes = 0;
  for (int i = 0; i < columns; ++i) {
    const int type = sqlite3_column_type(stmt, i);
    if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
      if (type == SQLITE_TEXT) sqlite3_column_text(stmt, i);  // the length of the text form
      rowBytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, i));
    }
  }
  // Past the bound on a window's values (kMaxKeptBytes in Query.h), which the host sets
  // to its largest reply, the page fails with a clear message.
  if (bytes_.size() + rowBytes > connection_->MaxPageBytes()) {
    throw DbError(PageTooLargeMessage(connection_->MaxPageBytes()));
  }
  AppendRow(stmt, columns, cells_, bytes_);
}

// Keeps the rows from `from` on (as many as the window holds, kMinRowsPerLoad at the
// least), stepping forward from where the statement stands when that is not past
// `from`, else from the first row again.
void SqliteQuery::LoadRows(std::int64_t from) const {
  sqlite3_stmt* stmt = stmt_.get();
  const std::int64_t count = std::max(windowCount_, kMinRowsPerLoad);
  constexpr std::int64_t kAll = std::numeric_limits<std::int64_t>::max();
  const std::int64_t end = count > kAll - from ? kAll : from + count;
  cells_.clear();
  bytes_.clear();
  keptFirst_ = from;
  keptCount_ = 0;
  if (nextRow_ < 0 || nextRow_ > from) {
    sqlite3_reset(stmt);
    nextRow_ = 0;
  }
  TimeLimit limit(sqlite3_db_handle(stmt), connection_->Bounds());
  while (nextRow_ < end) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) {
      // The result is shorter than when it was counted: what is missing reads as null.
      sqlite3_reset(stmt);
      nextRow_ = -1;
      return;
    }
    if (rc != SQLITE_ROW) {
      sqlite3_reset(stmt);
      nextRow_ = -1;
      SqliteConnection::ThrowStepError(stmt, rc, limit);
    }
    if (nextRow_ >= from) {
      try {
        KeepCurrentRow(stmt);
      } catch (...) {
        sqlite3_reset(stmt);
        nextRow_ = -1;
        throw;
      }
      ++keptCount_;
    }
    ++nextRow_;
  }
}

const Field& SqliteQuery::Fields(int index) const { return FieldAt(fields_, index); }

const Field& SqliteQuery::FieldByName(std::string_view name) const {
  return FieldNamed(fields_, name);
}

void SqliteQuery::MoveBy(std::int64_t n) {
  if (active_) position_ = MovedForward(position_, n, recordCount_);
}

CellValue SqliteQuery::CurrentValue(int index) const {
  static const Cell kNull;
  if (!active_) throw DbError("The query is not open.");
  if (recordCount_ == 0) return {&kNull, {}};
  const std::int64_t row = std::min(position_, recordCount_ - 1);
  if (row < keptFirst_ || row >= keptFirst_ + keptCount_) {
    LoadRows(row);
    if (row >= keptFirst_ + keptCount_) return {&kNull, {}};
  }
  const std::size_t at =
      static_cast<std::size_t>(row - keptFirst_) * fields_.size() + static_cast<std::size_t>(index);
  const Cell& cell = cells_[at];
  if (cell.type == SQLITE_TEXT || cell.type == SQLITE_BLOB) {
    return {&cell, std::string_view(bytes_.data() + cell.offset, cell.length)};
  }
  return {&cell, {}};
}

}  // namespace appweb::db::sqlite
