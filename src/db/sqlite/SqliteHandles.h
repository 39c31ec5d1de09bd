// Owning handles for SQLite's C objects: a connection and a prepared statement, each
// in a std::unique_ptr whose deleter closes or finalizes it.
#pragma once

#include <sqlite3.h>

#include <memory>

namespace appweb::db::sqlite {

struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

using DatabasePtr = std::unique_ptr<sqlite3, CloseDatabase>;
using StatementPtr = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

}  // namespace appweb::db::sqlite
