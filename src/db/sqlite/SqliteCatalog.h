// The SQLite backend's catalog: the tables and views of the main database with their
// columns, read through the introspection PRAGMAs the read-only guard allows, each
// column's Access type taken from its declared type, and the row estimates that
// ANALYZE left in sqlite_stat1.
//
// Threads: used by the thread that uses the connection.
#pragma once

#include <vector>

#include "db/Catalog.h"

namespace appweb::db::sqlite {

class SqliteConnection;

// The Access type a declared type stands for (the same meaning as the field class
// DeclaredType.h gives it); autoIncrement marks an AutoNumber column. `size` receives
// n of VARCHAR(n) or BINARY(n), else 0.
AccessType AccessTypeOfDeclared(const char* declared, bool autoIncrement, int& size);

// Reads the catalog through the connection's choke point (Prepare) and under its time
// limit. Throws DbError.
std::vector<CatalogObject> ReadCatalog(SqliteConnection& connection);

}  // namespace appweb::db::sqlite
