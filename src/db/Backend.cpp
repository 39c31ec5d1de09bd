// Which backend serves a data source, and what the process makes once for it: a file
// is the embedded SQLite backend's, a connection URI or key=value text a PostgreSQL
// server's, whose connections the process pools.
#include <libpq-fe.h>

#include <cctype>
#include <utility>

#include "db/Connection.h"
#include "common/Text.h"
#include "db/postgres/PgConnection.h"
#include "db/postgres/PgPool.h"

namespace appweb::db {

bool IsServerDataSource(std::string_view dataSource) {
  for (std::string_view scheme : {std::string_view("postgresql://"), std::string_view("postgres://")}) {
    if (dataSource.size() >= scheme.size() && common::EqualsNoCase(dataSource.substr(0, scheme.size()), scheme)) {
      return true;
    }
  }
  // libpq's key=value form starts with one of its keywords and "=" ("host=db
  // dbname=northwind"); a file name never does.
  std::size_t i = 0;
  while (i < dataSource.size() &&
         (std::islower(static_cast<unsigned char>(dataSource[i])) != 0 || dataSource[i] == '_')) {
    ++i;
  }
  const std::string_view keyword = dataSource.substr(0, i);
  while (i < dataSource.size() && dataSource[i] == ' ') ++i;
  if (keyword.empty() || i >= dataSource.size() || dataSource[i] != '=') return false;
  PQconninfoOption* defaults = PQconndefaults();
  bool known = false;
  for (const PQconninfoOption* o = defaults; o != nullptr && o->keyword != nullptr; ++o) {
    known = known || keyword == o->keyword;
  }
  PQconninfoFree(defaults);
  return known;
}

std::string PrepareDatabase(DbSettings& settings) {
  if (!IsServerDataSource(settings.databasePath)) return {};
  postgres::PoolSettings pool;
  pool.connInfo = settings.databasePath;
  pool.maxConnections = settings.maxServerConnections;
  pool.waitMs = settings.serverConnectionWaitMs;
  pool.connectTimeoutSeconds = settings.serverConnectTimeoutSeconds;
  pool.statementTimeoutMs = settings.queryTimeLimitMs > 0 ? settings.queryTimeLimitMs
                                                          : DbSettings().queryTimeLimitMs;
  settings.serverPool = std::make_shared<postgres::PgPool>(std::move(pool));
  if (postgres::ConnInfoHasPassword(settings.databasePath)) {
    return "Warning: the database password is written in the db setting, where it shows in "
           "the process list; give it by PGPASSFILE, ~/.pgpass or PGPASSWORD instead.";
  }
  return {};
}

std::unique_ptr<Connection> MakeConnection(std::string dataSource, const DbSettings& settings) {
  if (settings.serverPool) {
    return std::make_unique<postgres::PgConnection>(settings.serverPool, settings);
  }
  return MakeSqliteConnection(std::move(dataSource), settings);
}

}  // namespace appweb::db
