// The SQLite catalog: see SqliteCatalog.h.
#include "db/sqlite/SqliteCatalog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "common/Text.h"
#include "db/DbError.h"
#include "db/SavedQueries.h"
#include "db/sqlite/DeclaredType.h"
#include "db/sqlite/SqliteConnection.h"
#include "db/sqlite/SqliteGuard.h"

namespace appweb::db::sqlite {

namespace {

// The declared type's name before any "(", in capitals, and the first number inside
// the brackets (0 when there is none).
std::string BaseName(std::string_view declared, int& size) {
  size = 0;
  std::string base = common::UpperCaseAscii(declared.substr(0, declared.find('(')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (const std::size_t open = declared.find('('); open != std::string_view::npos) {
    size = std::atoi(std::string(declared.substr(open + 1)).c_str());
    if (size < 0) size = 0;
  }
  return base;
}

std::string ColumnText(sqlite3_stmt* stmt, int column) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text));
}

// Runs a statement made by the connection's choke point and calls onRow for each of
// its rows, within the connection's bounds.
template <class OnRow>
void EachRow(SqliteConnection& connection, std::string_view sql, OnRow onRow) {
  StatementPtr stmt = connection.Prepare(sql).stmt;
  const TimeLimit limit(sqlite3_db_handle(stmt.get()), connection.Bounds());
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) onRow(stmt.get());
  if (rc != SQLITE_DONE) SqliteConnection::ThrowStepError(stmt.get(), rc, limit);
}

// A name as a quoted SQLite identifier, for a PRAGMA's argument.
std::string Quoted(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// One column from a row of PRAGMA table_xinfo on `table`: cid, name, type, notnull,
// dflt_value, pk, hidden. Returns false for a virtual table's hidden column, which is
// not one of the table's own (and which "*" leaves out).
bool ColumnOfRow(sqlite3_stmt* row, const std::string& table, CatalogKind kind,
                 CatalogColumn& column) {
  if (sqlite3_column_int(row, 6) == 1) return false;
  column.name = ColumnText(row, 1);
  const std::string declared = ColumnText(row, 2);
  int autoIncrement = 0;
  const char* collation = nullptr;
  // A view's columns have neither (the call fails for a view).
  if (kind == CatalogKind::Table &&
      sqlite3_table_column_metadata(sqlite3_db_handle(row), "main", table.c_str(),
                                    column.name.c_str(), nullptr, &collation, nullptr, nullptr,
                                    &autoIncrement) != SQLITE_OK) {
    collation = nullptr;
    autoIncrement = 0;
  }
  column.type = AccessTypeOfDeclared(declared.c_str(), autoIncrement != 0, column.size);
  column.noCase = collation != nullptr && common::EqualsNoCase(collation, "NOCASE");
  // A key column is required, as in Access, even where SQLite would let a Null in.
  column.nullable = sqlite3_column_int(row, 3) == 0 && sqlite3_column_int(row, 5) == 0;
  return true;
}

// Tables remembered per connection by SqliteCatalog at the most; Northwind has eight.
constexpr std::size_t kMaxRememberedTables = 256;

// A statement of the catalog's own on the handle (not through the connection's choke
// point, since the translation that asks for the columns runs inside it); null when it
// does not prepare.
StatementPtr PrepareOwn(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;  // left null when the text does not prepare
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) return nullptr;
  return StatementPtr(raw);
}

// The kind of the main schema's table or view of that name (matched as SQLite matches
// names, without regard to ASCII case); nullopt for any other name. Only those are read:
// a table-valued function (pragma_..., json_each) is left alone, so that nothing sets
// one up before the read-only guard has judged the statement that names it.
std::optional<CatalogKind> KindOf(sqlite3* db, const std::string& table, std::string& stored) {
  const StatementPtr stmt = PrepareOwn(
      db, "SELECT type, name FROM sqlite_schema WHERE type IN ('table', 'view') AND "
          "name = ?1 COLLATE NOCASE");
  if (!stmt) return std::nullopt;
  sqlite3_bind_text(stmt.get(), 1, table.data(), static_cast<int>(table.size()), SQLITE_STATIC);
  if (sqlite3_step(stmt.get()) != SQLITE_ROW) return std::nullopt;
  stored = ColumnText(stmt.get(), 1);
  return ColumnText(stmt.get(), 0) == "view" ? CatalogKind::Query : CatalogKind::Table;
}

// The Jet text a saved query's view was made from, as the list of saved queries keeps
// it; empty for a view of another making or a database without that list.
std::string SavedQueryJet(sqlite3* db, const std::string& view) {
  const StatementPtr stmt = PrepareOwn(
      db, "SELECT jet FROM " + std::string(kSavedQueriesView) +
              " WHERE name = ?1 COLLATE NOCASE AND kind = 'query' AND refusal IS NULL");
  if (!stmt) return {};
  sqlite3_bind_text(stmt.get(), 1, view.data(), static_cast<int>(view.size()), SQLITE_STATIC);
  return sqlite3_step(stmt.get()) == SQLITE_ROW ? ColumnText(stmt.get(), 0) : std::string();
}

// Whether the table keeps its primary key in an index of its own: a table without
// rowid, or one whose key is not its rowid under another name.
bool KeyHasIndex(sqlite3* db, const std::string& table) {
  const StatementPtr stmt = PrepareOwn(db, "PRAGMA index_list(" + Quoted(table) + ")");
  if (!stmt) return true;
  // seq, name, unique, origin, partial
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    if (ColumnText(stmt.get(), 3) == "pk") return true;
  }
  return false;
}

}  // namespace

std::optional<std::vector<CatalogColumn>> SqliteCatalog::ReadColumns(const std::string& table) const {
  std::string stored;
  const std::optional<CatalogKind> kind = KindOf(db_, table, stored);
  if (!kind) return std::nullopt;
  const StatementPtr stmt = PrepareOwn(db_, "PRAGMA table_xinfo(" + Quoted(stored) + ")");
  if (!stmt) return std::nullopt;
  std::vector<CatalogColumn> columns;
  int keyColumns = 0;
  std::optional<std::size_t> integerKey;  // the key column declared INTEGER
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    CatalogColumn column;
    if (!ColumnOfRow(stmt.get(), stored, *kind, column)) continue;
    if (sqlite3_column_int(stmt.get(), 5) > 0) {
      ++keyColumns;
      if (common::EqualsNoCase(ColumnText(stmt.get(), 2), "INTEGER")) integerKey = columns.size();
    }
    columns.push_back(std::move(column));
  }
  if (columns.empty()) return std::nullopt;
  // A key of one column declared INTEGER is the table's rowid under that name (it
  // holds integers only) unless the key has an index of its own: a table without
  // rowid, or the old rule that leaves INTEGER PRIMARY KEY DESC an ordinary column.
  if (*kind == CatalogKind::Table && keyColumns == 1 && integerKey && !KeyHasIndex(db_, stored)) {
    columns[*integerKey].wholeOnly = true;
  }
  if (*kind == CatalogKind::Query) TypeComputedColumns(stored, columns);
  return columns;
}

void SqliteCatalog::TypeComputedColumns(const std::string& view,
                                        std::vector<CatalogColumn>& columns) const {
  const auto unknown = [](const CatalogColumn& c) { return c.type == AccessType::Unknown; };
  if (std::none_of(columns.begin(), columns.end(), unknown)) return;
  if (db_ == nullptr) return;
  const std::string jet = SavedQueryJet(db_, view);
  if (jet.empty()) return;
  try {
    const JetTranslation translation = TranslateJet(jet, this);
    const int count = static_cast<int>(columns.size());
    for (int i = 0; i < count; ++i) {
      CatalogColumn& column = columns[static_cast<std::size_t>(i)];
      if (unknown(column)) column.type = translation.TypeOf(i, count);
    }
  } catch (const DbError&) {
    // A text that no longer translates leaves its columns to their values.
  }
}

AccessType AccessTypeOfDeclared(const char* declared, bool autoIncrement, int& size) {
  const std::string base = BaseName(declared == nullptr ? "" : declared, size);
  const ColumnType column = ColumnTypeOfDeclared(declared);
  AccessType type = AccessType::Unknown;
  if (!column.fromValues) {
    switch (column.fieldClass) {
      case FieldClass::String:
      case FieldClass::WideString: type = AccessType::Text; break;
      case FieldClass::Guid: type = AccessType::ReplicationId; break;
      case FieldClass::AutoInc: type = AccessType::AutoNumber; break;
      case FieldClass::Integer:
        type = base == "NUMERIC" ? AccessType::Decimal : AccessType::LongInteger;
        break;
      case FieldClass::Smallint:
      case FieldClass::Shortint: type = AccessType::Integer; break;
      case FieldClass::Word:
      case FieldClass::Byte: type = AccessType::Byte; break;
      case FieldClass::Largeint:
      case FieldClass::LongWord: type = AccessType::LargeNumber; break;
      case FieldClass::Float:
      case FieldClass::Extended: type = column.single ? AccessType::Single : AccessType::Double; break;
      case FieldClass::Single: type = AccessType::Single; break;
      case FieldClass::Currency: type = AccessType::Currency; break;
      case FieldClass::BCD:
        type = base == "DECIMAL" || base == "DEC" || base == "NUMERIC" ? AccessType::Decimal
                                                                        : AccessType::Currency;
        break;
      case FieldClass::FMTBCD: type = AccessType::Decimal; break;
      case FieldClass::Memo:
      case FieldClass::WideMemo:
        type = base == "HYPERLINK" ? AccessType::Hyperlink : AccessType::Memo;
        break;
      case FieldClass::Blob:
      case FieldClass::Graphic: type = AccessType::OleObject; break;
      case FieldClass::Boolean: type = AccessType::YesNo; break;
      case FieldClass::DateTime:
      case FieldClass::Date:
      case FieldClass::Time:
      case FieldClass::SQLTimeStamp: type = AccessType::DateTime; break;
      case FieldClass::Bytes:
      case FieldClass::VarBytes: type = AccessType::Binary; break;
      case FieldClass::Variant:
      case FieldClass::Interface:
      case FieldClass::IDispatch:
      case FieldClass::DataSet: type = AccessType::Unknown; break;
    }
  }
  if (autoIncrement && (type == AccessType::LongInteger || type == AccessType::AutoNumber)) {
    type = AccessType::AutoNumber;
  }
  if (type != AccessType::Text && type != AccessType::Binary) size = 0;
  return type;
}

std::vector<CatalogObject> ReadCatalog(SqliteConnection& connection) {
  std::vector<CatalogObject> objects;
  bool hasStatistics = false;
  bool hasRefusals = false;
  EachRow(connection, "PRAGMA table_list", [&](sqlite3_stmt* row) {
    // schema, name, type ("table", "view", "shadow", "virtual"), ncol, wr, strict
    const std::string schema = ColumnText(row, 0);
    std::string name = ColumnText(row, 1);
    const std::string type = ColumnText(row, 2);
    if (schema != "main") return;
    if (name == "sqlite_stat1") hasStatistics = true;
    if (name == kSavedQueriesView) hasRefusals = true;
    // The engine's own tables, ours, and the hidden queries Access makes for its forms
    // and lookups ("~sq_..."), are not the user's.
    if (name.rfind("sqlite_", 0) == 0 || name.rfind("~", 0) == 0 || IsOwnObject(name)) return;
    if (type != "table" && type != "view") return;
    CatalogObject object;
    object.name = std::move(name);
    object.kind = type == "view" ? CatalogKind::Query : CatalogKind::Table;
    objects.push_back(std::move(object));
  });

  for (CatalogObject& object : objects) {
    EachRow(connection, "PRAGMA table_xinfo(" + Quoted(object.name) + ")", [&](sqlite3_stmt* row) {
      CatalogColumn column;
      if (ColumnOfRow(row, object.name, object.kind, column)) object.columns.push_back(std::move(column));
    });
    if (object.kind == CatalogKind::Query) {
      connection.Tables().TypeComputedColumns(object.name, object.columns);
    }
  }

  if (hasStatistics) {
    // The first number of each statistics row is the table's row count when ANALYZE
    // ran; an index of a table gives the same number, so the largest is taken.
    std::map<std::string, std::int64_t> estimates;
    EachRow(connection, "SELECT tbl, stat FROM sqlite_stat1", [&](sqlite3_stmt* row) {
      const std::int64_t rows = std::strtoll(ColumnText(row, 1).c_str(), nullptr, 10);
      std::int64_t& estimate = estimates[ColumnText(row, 0)];
      estimate = std::max(estimate, rows);
    });
    for (CatalogObject& object : objects) {
      if (const auto it = estimates.find(object.name); it != estimates.end()) {
        object.estimatedRows = it->second;
      }
    }
  }

  if (hasRefusals) {
    // The saved queries that are no row source here and the tables that could not be
    // read, with why; Access's hidden ones as above.
    EachRow(connection,
            "SELECT name, kind, refusal FROM " + std::string(kSavedQueriesView) +
                " WHERE refusal IS NOT NULL AND substr(name, 1, 1) <> '~'",
            [&](sqlite3_stmt* row) {
              CatalogObject object;
              object.name = ColumnText(row, 0);
              object.kind = ColumnText(row, 1) == "table" ? CatalogKind::Table : CatalogKind::Query;
              object.refusal = ColumnText(row, 2);
              objects.push_back(std::move(object));
            });
  }

  SortCatalog(objects);
  return objects;
}

void SqliteCatalog::Reset(sqlite3* db) {
  db_ = db;
  tables_.clear();
}

const std::vector<CatalogColumn>* SqliteCatalog::Columns(std::string_view table) const {
  if (db_ == nullptr) return nullptr;
  const std::string key = common::LowerCaseAscii(table);
  auto it = tables_.find(key);
  if (it == tables_.end()) {
    // Names that are no table are kept too, so a session that asks for many of them
    // could grow the map without end; past a bound it starts again, though not while
    // a view's text is being typed, which holds on to the columns it has read.
    if (tables_.size() >= kMaxRememberedTables && reading_ == 0) tables_.clear();
    // A view's columns are typed by translating its text, which reads the tables it
    // names: the entry stands as "no table" meanwhile, so a view that (through others)
    // names itself ends there.
    it = tables_.emplace(key, std::nullopt).first;
    ++reading_;
    std::optional<std::vector<CatalogColumn>> columns;
    try {
      columns = ReadColumns(std::string(table));
    } catch (...) {
      --reading_;
      tables_.erase(it);
      throw;
    }
    --reading_;
    it->second = std::move(columns);
  }
  return it->second ? &*it->second : nullptr;
}

}  // namespace appweb::db::sqlite
