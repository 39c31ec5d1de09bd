// A SQLite connection for the Jet dialect's tests: the Northwind test database (read
// only) or an empty in-memory one, with the Jet functions registered, and a helper that
// translates a Jet text, runs it and gives its rows as text ("a|b" per row, rows joined
// by "\n", NULL for a null value).
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>

#include "db/DbError.h"
#include "db/JetDialect.h"

namespace appweb::db::testing {

class JetTestDb {
 public:
  // path empty: an in-memory database.
  explicit JetTestDb(const std::string& path = {}) {
    sqlite3* raw = nullptr;
    const int flags = path.empty() ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY : SQLITE_OPEN_READONLY;
    const int rc = sqlite3_open_v2(path.empty() ? ":memory:" : path.c_str(), &raw, flags, nullptr);
    db_.reset(raw);
    if (rc != SQLITE_OK) throw DbError("cannot open the test database " + path);
    RegisterJetFunctions(db_.get());
  }

  sqlite3* Handle() const { return db_.get(); }

  // Translates and runs; the rows as text. Throws DbError with the engine's message when
  // the statement fails.
  std::string Rows(std::string_view jet, std::string* names = nullptr) const {
    return RunSql(TranslateJet(jet), names);
  }

  std::string RunSql(const std::string& sql, std::string* names = nullptr) const {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql.c_str(), static_cast<int>(sql.size()), &raw, &tail) !=
        SQLITE_OK) {
      throw DbError(sqlite3_errmsg(db_.get()));
    }
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, &sqlite3_finalize);
    const int columns = sqlite3_column_count(raw);
    if (names) {
      names->clear();
      for (int i = 0; i < columns; ++i) {
        if (i) names->push_back('|');
        names->append(sqlite3_column_name(raw, i));
      }
    }
    std::string out;
    int rc = 0;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
      if (!out.empty()) out += "\n";
      for (int i = 0; i < columns; ++i) {
        if (i) out += "|";
        const unsigned char* t = sqlite3_column_text(raw, i);
        out += t ? reinterpret_cast<const char*>(t) : "NULL";
      }
    }
    if (rc != SQLITE_DONE) throw DbError(sqlite3_errmsg(db_.get()));
    return out;
  }

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  std::unique_ptr<sqlite3, Closer> db_;
};

}  // namespace appweb::db::testing
