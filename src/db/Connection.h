// A backend's connection, owned by a session agent: the embedded SQLite file or a
// PostgreSQL server. Kept narrow, so that services/ and page/ never know which.
//
// Threads: used by one thread at a time (the one serving the owning session).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>
#include <string_view>

#include "db/Catalog.h"
#include "db/Query.h"
#include "db/StatementInterrupt.h"
#include "db/ResultCache.h"

namespace appweb::db {

namespace mdb {
class AccessCache;
}  // namespace mdb
namespace postgres {
class PgPool;
}

// What every connection of the process shares: where the database is and its limits.
struct DbSettings {
  std::string databasePath;        // the database file; empty: beside the executable
  int queryTimeLimitMs = 30000;    // a statement running longer is stopped, > 0
  int cacheSizeKiB = 256;          // SQLite page cache per connection, at most, in KiB
  // Memory-mapped reads of the file, in bytes; 0: none. Off by default: the mapped
  // pages are shared, but every connection's mapping counts them in the resident size
  // again, and the private memory of a connection is no smaller with it.
  long long mmapSizeBytes = 0;
  // The largest text or blob a statement may make or read, in bytes: a single
  // SELECT cannot then take the server's memory (zeroblob(1e9) fails at once). As much
  // as a query keeps of a whole page's values.
  int maxValueBytes = static_cast<int>(kMaxKeptBytes);
  // Temporary disk (sorts, grouping, DISTINCT spilled to files) that the statements of
  // one connection may hold at once, in bytes: one ORDER BY over a cross join of wide
  // rows cannot then fill the disk. A statement that needs more stops with an error.
  long long queryTempLimitBytes = 256LL << 20;
  // Text and blob bytes the rows of one page may hold, in bytes: the reply that shows
  // them cannot be smaller, so the host passes its largest reply here and a page of
  // huge values fails early, before it takes the memory of its JSON text.
  long long maxPageBytes = static_cast<long long>(kMaxKeptBytes);
  // Set by the host when it shuts down and running requests must end: a statement
  // that is running stops, and none starts. Null: never.
  std::shared_ptr<const std::atomic<bool>> stopping = nullptr;
  // Set when the database is an Access file: every connection reads its SQLite cache,
  // refreshed before each statement. Null: databasePath is an SQLite file.
  std::shared_ptr<mdb::AccessCache> accessFile = nullptr;
  // What is known about results, shared by every session; null: nothing is cached.
  std::shared_ptr<ResultCache> results = nullptr;

  // A database server (databasePath is a connection URI or key=value text): the most
  // connections the process opens to it, how long a query waits for one of them, and
  // how long opening one may take.
  int maxServerConnections = 16;
  int serverConnectionWaitMs = 5000;
  int serverConnectTimeoutSeconds = 10;
  // The process's server connections, shared by every session; made by
  // PrepareDatabase when databasePath names a server.
  std::shared_ptr<postgres::PgPool> serverPool = nullptr;
};

// True when a data source names a database server ("postgresql://...", "postgres://...",
// or libpq's key=value form "host=... dbname=...") rather than a file.
bool IsServerDataSource(std::string_view dataSource);

// Readies the settings for the sessions: for a server, makes the process's connection
// pool (connections open later, at the first queries). Call once, before the first
// agent is made. Returns a warning for the operator, or "" when there is none.
std::string PrepareDatabase(DbSettings& settings);

class Connection {
 public:
  virtual ~Connection() = default;

  // Opens the connection when it is closed; throws DbError when that fails, and stays
  // closed, so that the next attempt tries again.
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual bool Connected() const = 0;

  // Makes a closed query with the given Jet SQL text. The query refers to this
  // connection, which must outlive it.
  virtual std::unique_ptr<Query> NewQuery(std::string sql) = 0;

  // The user's tables, then the saved queries, each group in name order (without
  // regard to case); the engine's own tables are left out. Opens the connection when
  // it is closed; throws DbError when the catalog cannot be read. Reads only.
  virtual std::vector<CatalogObject> Catalog() = 0;

  // The switch that stops this connection's running statement from another thread;
  // a stopped statement fails with DbError "The query was cancelled.". The same object
  // for the connection's whole life; any thread may hold and raise it.
  virtual const std::shared_ptr<StatementInterrupt>& Interrupter() const = 0;
};

// What a statement stopped by a raised StatementInterrupt fails with, and one stopped
// (or refused) because the server is shutting down.
inline constexpr const char* kQueryCancelled = "The query was cancelled.";
inline constexpr const char* kQueryShuttingDown =
    "The query was stopped: the server is shutting down.";

// The embedded default backend.
std::unique_ptr<Connection> MakeSqliteConnection(std::string databasePath,
                                                 const DbSettings& settings);
// An Access file, read through its SQLite cache (settings.accessFile must be set).
std::unique_ptr<Connection> MakeAccessConnection(const DbSettings& settings);
// The result cache for a SQLite database file, its data version read from the file,
// with a background builder of ordered keys whose connection has `settings` (those of
// every session); budgetBytes 0 gives a cache that keeps nothing.
std::shared_ptr<ResultCache> MakeSqliteResultCache(std::string databasePath,
                                                   std::size_t budgetBytes,
                                                   const DbSettings& settings = {});

// The backend for a data source: the server's when settings.serverPool is set, else
// the embedded one on the file.
std::unique_ptr<Connection> MakeConnection(std::string dataSource, const DbSettings& settings);

}  // namespace appweb::db
