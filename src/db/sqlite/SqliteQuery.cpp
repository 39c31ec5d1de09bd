// The SQLite query and its cursor: see SqliteQuery.h.
#include "db/sqlite/SqliteQuery.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "common/Text.h"
#include "db/DbError.h"
#include "db/sqlite/SqliteConnection.h"
#include "db/sqlite/ValueText.h"

namespace appweb::db::sqlite {

namespace {

// Rows kept at a time when a read falls outside the window, at the least.
constexpr std::int64_t kMinRowsPerLoad = 64;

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

void SqliteQuery::Open() {
  if (active_) return;
  try {
    Prepared prepared = connection_->Prepare(sql_);
    stmt_ = std::move(prepared.stmt);
    types_ = std::move(prepared.types);
    MakeFields();
    CountAndKeep();
  } catch (...) {
    Close();
    throw;
  }
  active_ = true;
  position_ = 0;
}

void SqliteQuery::Close() {
  const bool held = stmt_ != nullptr;
  active_ = false;
  if (held) {
    connection_->Recycle(sql_, Prepared{std::move(stmt_), std::move(types_)});
    connection_->ReleaseMemory();
  }
  std::vector<SqliteField>().swap(fields_);
  ReleaseRows();
  recordCount_ = 0;
  position_ = 0;
  nextRow_ = -1;
}

void SqliteQuery::ReleaseRows() const {
  std::vector<Cell>().swap(cells_);
  std::string().swap(bytes_);
  keptFirst_ = 0;
  keptCount_ = 0;
}

// Field names: the column's own name; "COLUMN<n>" (n counting from 1, the field's
// number) when it has none; "<name>_<k>" when the name repeats one taken before it,
// k = 1, 2, ... until the name is free. Names compare without regard to case, as
// FieldByName looks them up.
void SqliteQuery::MakeFields() {
  const int count = sqlite3_column_count(stmt_.get());
  std::vector<SqliteField> fields;
  fields.reserve(static_cast<std::size_t>(count));
  const auto taken = [&fields](std::string_view name) {
    return std::any_of(fields.begin(), fields.end(), [name](const SqliteField& f) {
      return common::EqualsNoCase(f.FieldName(), name);
    });
  };
  for (int i = 0; i < count; ++i) {
    const char* own = sqlite3_column_name(stmt_.get(), i);
    std::string name = own != nullptr ? own : "";
    if (name.empty()) name = "COLUMN" + std::to_string(i + 1);
    if (taken(name)) {
      for (int k = 1;; ++k) {
        std::string candidate = name + "_" + std::to_string(k);
        if (!taken(candidate)) {
          name = std::move(candidate);
          break;
        }
      }
    }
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

void SqliteQuery::CountAndKeep() {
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
      if (row >= keepFrom && row < keepTo) KeepCurrentRow();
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
  for (int i = 0; i < columns; ++i) {
    const auto k = static_cast<std::size_t>(i);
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

// Appends the statement's current row to the kept cells.
void SqliteQuery::KeepCurrentRow() const {
  sqlite3_stmt* stmt = stmt_.get();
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
    throw DbError("The page is too large: its values hold more than " +
                  std::to_string(connection_->MaxPageBytes()) +
                  " bytes, the largest reply the server sends (maxReplyBytes). Ask for fewer "
                  "rows per page, or fewer or shorter columns.");
  }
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
        cell.offset = bytes_.size();
        cell.length = static_cast<std::uint32_t>(length);
        if (length > 0) bytes_.append(static_cast<const char*>(data), static_cast<std::size_t>(length));
        break;
      }
      default: cell.type = SQLITE_NULL; break;
    }
    cells_.push_back(cell);
  }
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
        KeepCurrentRow();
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

const Field& SqliteQuery::Fields(int index) const {
  if (index < 0 || index >= FieldCount()) {
    throw DbError("Field index " + std::to_string(index) + " is out of range; the query has " +
                  std::to_string(FieldCount()) + " fields.");
  }
  return fields_[static_cast<std::size_t>(index)];
}

const Field& SqliteQuery::FieldByName(std::string_view name) const {
  for (const SqliteField& field : fields_) {
    if (common::EqualsNoCase(field.FieldName(), name)) return field;
  }
  throw DbError("Field '" + std::string(name) + "' not found.");
}

void SqliteQuery::MoveBy(std::int64_t n) {
  if (n <= 0 || !active_) return;
  position_ = n >= recordCount_ - position_ ? recordCount_ : position_ + n;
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
