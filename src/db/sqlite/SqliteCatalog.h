// The SQLite backend's catalog: the tables and views of the main database with their
// columns, read through the introspection PRAGMAs the read-only guard allows, each
// column's Access type taken from its declared type and its comparison rule from its
// collation, and the row estimates that ANALYZE left in sqlite_stat1. The schema
// service reads it whole; the dialect layer reads it a table at a time, while it
// translates, so that column references have types.
//
// Threads: used by the thread that uses the connection.
#pragma once

#include <sqlite3.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/Catalog.h"
#include "db/JetDialect.h"

namespace appweb::db::sqlite {

class SqliteConnection;

// The Access type a declared type stands for (the same meaning as the field class
// DeclaredType.h gives it); autoIncrement marks an AutoNumber column. `size` receives
// n of VARCHAR(n) or BINARY(n), else 0.
AccessType AccessTypeOfDeclared(const char* declared, bool autoIncrement, int& size);

// Reads the catalog through the connection's choke point (Prepare) and under its time
// limit. Throws DbError.
std::vector<CatalogObject> ReadCatalog(SqliteConnection& connection);

// The same columns for the dialect layer, a table at a time and remembered per
// connection. It reads with statements of its own on the connection's handle, as the
// translation of a statement runs inside Prepare; the read-only guard judges them too.
class SqliteCatalog final : public JetCatalog {
 public:
  // Forgets what it read and reads `db` from now on (null: knows no table).
  void Reset(sqlite3* db);
  const std::vector<CatalogColumn>* Columns(std::string_view table) const override;

  // Gives the columns of a saved query's view that have no declared type (its
  // computed ones) the Access type the dialect layer gives their expressions, by
  // translating the Jet text the view was made from; they stay Unknown when the view
  // is no saved query or its text no longer translates.
  void TypeComputedColumns(const std::string& view, std::vector<CatalogColumn>& columns) const;

 private:
  std::optional<std::vector<CatalogColumn>> ReadColumns(const std::string& table) const;

  sqlite3* db_ = nullptr;  // not owned: the connection's handle
  // Tables read so far, by name in lower case; nullopt for a name that is no table.
  mutable std::map<std::string, std::optional<std::vector<CatalogColumn>>> tables_;
  mutable int reading_ = 0;  // tables being read (a view's text reads others)
};

}  // namespace appweb::db::sqlite
