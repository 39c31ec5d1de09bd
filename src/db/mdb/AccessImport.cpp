// Importing an Access file into SQLite: see AccessImport.h.
#include "db/mdb/AccessImport.h"

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <set>

#include "db/DbError.h"
#include "db/JetDialect.h"
#include "db/JetParser.h"
#include "db/SavedQueries.h"
#include "db/mdb/AccessReader.h"
#include "db/mdb/SavedQueryText.h"
#include "db/sqlite/SqliteHandles.h"

namespace appweb::db::mdb {

namespace {

using jet::QuoteName;

using sqlite::DatabasePtr;
using sqlite::StatementPtr;

// How often a long import says how far it is.
constexpr auto kProgressInterval = std::chrono::seconds(2);

void Exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message != nullptr ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    throw DbError("the database cannot be written (" + text + ")");
  }
}

// The declared type of a column, as the bundled database declares the Access types.
std::string Declared(const AccessColumn& c, bool jet3, bool integerKey) {
  switch (c.type) {
    case ColumnType::Bool: return "BIT";
    case ColumnType::Byte: return "BYTE";
    case ColumnType::Int: return "SMALLINT";
    case ColumnType::Long: return integerKey ? "INTEGER PRIMARY KEY AUTOINCREMENT" : "INTEGER";
    case ColumnType::Money: return "CURRENCY";
    case ColumnType::Float: return "SINGLE";
    case ColumnType::Double: return "DOUBLE";
    case ColumnType::DateTime: return "DATETIME";
    case ColumnType::Binary: return "VARBINARY(" + std::to_string(c.size) + ")";
    // Jet 4 counts a text's size in bytes of UCS-2, two per character.
    case ColumnType::Text: return "VARCHAR(" + std::to_string(jet3 ? c.size : c.size / 2) + ") COLLATE NOCASE";
    case ColumnType::Ole: return "LONGBINARY";
    case ColumnType::Memo: return c.hyperlink ? "HYPERLINK COLLATE NOCASE" : "LONGTEXT COLLATE NOCASE";
    case ColumnType::RepId: return "GUID";
    case ColumnType::Numeric:
      return "DECIMAL(" + std::to_string(c.precision) + "," + std::to_string(c.scale) + ")";
    default: return "LONGTEXT";
  }
}

void Bind(sqlite3_stmt* stmt, int index, const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null: sqlite3_bind_null(stmt, index); break;
    case Value::Kind::Integer: sqlite3_bind_int64(stmt, index, v.integer); break;
    case Value::Kind::Real: sqlite3_bind_double(stmt, index, v.real); break;
    case Value::Kind::Text:
      sqlite3_bind_text64(stmt, index, v.bytes.data(), v.bytes.size(), SQLITE_STATIC, SQLITE_UTF8);
      break;
    case Value::Kind::Blob: sqlite3_bind_blob64(stmt, index, v.bytes.data(), v.bytes.size(), SQLITE_STATIC); break;
  }
}

// A Null in a column the file declares Required: Access checks a rule only for new
// rows when it is set on a table that has data, so old rows may break it.
struct NullInRequired {};

class Importer {
 public:
  Importer(const AccessReader& reader, sqlite3* db, const std::function<void(const std::string&)>& report)
      : reader_(reader), db_(db), report_(report), jet3_(reader.Version() == "Jet 3") {}

  // Creates and fills one table; returns its row count. Its Required columns are
  // declared NOT NULL when `required`; a row that breaks that throws NullInRequired.
  long long Table(const AccessTable& t, bool required) {
    const AccessIndex* primary = nullptr;
    for (const auto& idx : t.indexes) {
      if (idx.primaryKey) primary = &idx;
    }
    // An AutoNumber that is the whole primary key becomes SQLite's rowid, as in the
    // bundled database.
    std::string integerKey;
    if (primary != nullptr && primary->columns.size() == 1) {
      for (const auto& c : t.columns) {
        if (c.name == primary->columns[0] && c.type == ColumnType::Long && c.autoNumber) integerKey = c.name;
      }
    }
    std::string ddl = "CREATE TABLE " + QuoteName(t.name) + " (";
    std::vector<std::size_t> kept;  // columns imported (complex ones are not)
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
      const AccessColumn& c = t.columns[i];
      if (c.type == ColumnType::Complex) {
        summaryNotes_.push_back("column " + t.name + "." + c.name +
                                " left out: attachments and multi-valued fields are not read");
        continue;
      }
      ddl += (kept.empty() ? "\n  " : ",\n  ") + QuoteName(c.name) + " " + Declared(c, jet3_, c.name == integerKey);
      if (required && c.required && c.name != integerKey) ddl += " NOT NULL";
      kept.push_back(i);
    }
    if (kept.empty()) throw DbError("it has no column that can be read");
    if (primary != nullptr && integerKey.empty()) {
      std::string cols;
      for (const auto& name : primary->columns) cols += (cols.empty() ? "" : ", ") + QuoteName(name);
      ddl += ",\n  PRIMARY KEY (" + cols + ")";
    }
    ddl += "\n)";
    Exec(db_, ddl);

    std::string insert = "INSERT INTO " + QuoteName(t.name) + " VALUES (";
    for (std::size_t i = 0; i < kept.size(); ++i) insert += i == 0 ? "?" : ", ?";
    insert += ")";
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, insert.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
      sqlite3_finalize(raw);
      throw DbError(std::string("the database cannot be written (") + sqlite3_errmsg(db_) + ")");
    }
    StatementPtr stmt(raw);
    long long rows = 0;
    reader_.ForEachRow(t, [&](const std::vector<Value>& values) {
      for (std::size_t i = 0; i < kept.size(); ++i) Bind(stmt.get(), static_cast<int>(i + 1), values[kept[i]]);
      if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        if (sqlite3_extended_errcode(db_) == SQLITE_CONSTRAINT_NOTNULL) throw NullInRequired();
        throw DbError(std::string("a row cannot be stored (") + sqlite3_errmsg(db_) + ")");
      }
      sqlite3_reset(stmt.get());
      ++rows;
      Progress(t.name, rows);
    });
    return rows;
  }

  void Indexes(const AccessTable& t) {
    std::set<std::vector<std::string>> made;
    for (const auto& idx : t.indexes) {
      if (idx.primaryKey) made.insert(idx.columns);
    }
    for (const auto& idx : t.indexes) {
      if (idx.primaryKey || !made.insert(idx.columns).second) continue;
      std::string cols;
      for (std::size_t k = 0; k < idx.columns.size(); ++k) {
        cols += (k == 0 ? "" : ", ") + QuoteName(idx.columns[k]) + (idx.descending[k] ? " DESC" : "");
      }
      const std::string body = QuoteName(t.name + "_" + idx.name) + " ON " + QuoteName(t.name) + " (" + cols + ")";
      try {
        Exec(db_, std::string(idx.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + body);
      } catch (const DbError&) {
        // Values Access holds as distinct but SQLite's case-blind text compares as equal:
        // the index still speeds the queries up without its promise.
        Exec(db_, "CREATE INDEX " + body);
      }
    }
  }

  std::vector<std::string> summaryNotes_;

 private:
  void Progress(const std::string& table, long long rows) {
    if ((rows & 1023) != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastProgress_ < kProgressInterval) return;
    lastProgress_ = now;
    report_("... table " + table + ": " + std::to_string(rows) + " rows so far");
  }

  const AccessReader& reader_;
  sqlite3* db_;
  const std::function<void(const std::string&)>& report_;
  bool jet3_;
  std::chrono::steady_clock::time_point lastProgress_ = std::chrono::steady_clock::now();
};

}  // namespace

ImportSummary ImportAccessFile(const std::string& source, const std::string& target,
                               const std::string& jet3Charset,
                               const std::function<void(const std::string&)>& report) {
  const AccessReader reader(source, jet3Charset);
  ImportSummary summary;
  summary.version = reader.Version();

  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(target.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  DatabasePtr db(raw);
  if (rc != SQLITE_OK) throw DbError("the cache file cannot be created (" + std::string(sqlite3_errstr(rc)) + ")");
  // The file is written once, by this process alone, and renamed into place only when
  // whole: no journal and no syncs until the end.
  Exec(db.get(), "PRAGMA page_size=4096; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN");

  Importer importer(reader, db.get(), report);
  std::vector<AccessTable> imported;
  std::vector<UnreadableTable> unreadable;
  for (const std::string& name : reader.UserTables()) {
    // Without a journal nothing can be rolled back: what was made of a table that
    // fails is dropped.
    const std::string drop = "DROP TABLE IF EXISTS " + QuoteName(name);
    try {
      AccessTable t = reader.ReadTable(name);
      try {
        summary.rows += importer.Table(t, true);
      } catch (const NullInRequired&) {
        // The rows are kept as they are; the table loses its NOT NULL declarations.
        Exec(db.get(), drop);
        summary.rows += importer.Table(t, false);
        summary.notes.push_back("table " + name + ": a Required column holds Null; imported without the rule");
      }
      imported.push_back(std::move(t));
    } catch (const DbError& e) {
      Exec(db.get(), drop);
      unreadable.push_back({name, e.what()});
      summary.notes.push_back("table " + name + " left out: " + e.what());
    }
  }
  for (const AccessTable& t : imported) importer.Indexes(t);
  summary.tables = static_cast<int>(imported.size());
  summary.notes.insert(summary.notes.begin(), importer.summaryNotes_.begin(), importer.summaryNotes_.end());
  Exec(db.get(), "COMMIT; ANALYZE");

  // The views are checked as the server's connections will use them: with the Jet
  // functions and without trusting the schema.
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  RegisterJetFunctions(db.get());
  std::vector<SavedQuery> queries;
  try {
    for (const QueryDefinition& q : reader.Queries()) queries.push_back({q.name, RebuildJetText(q)});
  } catch (const DbError& e) {
    summary.notes.push_back(std::string("saved queries left out: ") + e.what());
  }
  Exec(db.get(), "BEGIN");
  for (const SavedQueryOutcome& o : InstallSavedQueries(db.get(), queries, unreadable)) {
    if (o.refusal.empty()) {
      ++summary.views;
    } else {
      summary.notes.push_back("query " + o.name + " not served: " + o.refusal);
    }
  }
  Exec(db.get(), "COMMIT");
  return summary;
}

}  // namespace appweb::db::mdb
