// The SQLite backend's connection. It opens the database file read-only at the engine
// level (open flags, PRAGMA query_only, defensive mode, no extension loading, and the
// authorizer of SqliteGuard.h), lazily and again after a failure, and it is the one
// choke point for SQL: every statement, the program's and the user's, is made by
// Prepare, which applies the Jet dialect layer, the guard, the one-statement rule and
// the check for unbound parameters; every run of steps happens under a TimeLimit that
// Bounds() describes, and the connection's temporary files are counted against its
// temporary-disk limit (TempFileVfs.h).
//
// Threads: used by one thread at a time (the one serving the owning session).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/AccessType.h"
#include "db/Connection.h"
#include "db/sqlite/SqliteCatalog.h"
#include "db/sqlite/SqliteGuard.h"
#include "db/sqlite/SqliteHandles.h"

namespace appweb::db::sqlite {

// A statement made for a Jet text, with the Access type of each of its result columns
// as the dialect layer gives them (Unknown where the values must decide).
struct Prepared {
  StatementPtr stmt;
  std::vector<AccessType> types;
};

// Which file a path named when it was opened: a removed or replaced file gets a new one.
struct FileIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const FileIdentity&) const = default;
};

class SqliteConnection final : public Connection {
 public:
  // beforeStatement, when given, runs before the connection opens and before each
  // statement (an Access file's cache is brought up to date there); it throws DbError
  // when the database cannot be used.
  SqliteConnection(std::string databasePath, const DbSettings& settings,
                   std::function<void()> beforeStatement = nullptr);
  ~SqliteConnection() override;
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // Throws DbError when the file is missing or is not a database; stays closed then.
  void Open() override;
  void Close() override;
  bool Connected() const override { return db_ != nullptr; }
  std::unique_ptr<Query> NewQuery(std::string sql) override;
  std::vector<CatalogObject> Catalog() override;
  // The tables and views of the open database as the dialect layer reads them.
  const SqliteCatalog& Tables() const { return catalog_; }

  // Makes the statement for a Jet text: translated, prepared under the guard, exactly
  // one statement, read-only, no parameter left without a value. Opens the connection
  // when it is closed. Throws DbError with a message the user can act on. *cacheable,
  // when given, tells whether the statement's result may be cached: it calls nothing
  // that the engine does not report as deterministic.
  Prepared Prepare(std::string_view jetSql, bool* cacheable = nullptr);

  // The same for a text of the backend's own (already SQLite's): the statements that a
  // query derives from its text (its order made total, one page of it, a probe). Under
  // the same guard; `parameters` allows ?n markers, which the caller binds. A kept
  // statement recycled under `keptAs` is taken first.
  StatementPtr PrepareOwn(std::string_view keptAs, const std::string& sql, bool parameters);

  // Takes back the statement of a query that closes, made by Prepare for `jetSql` (or
  // by PrepareOwn as `keptAs`), so that the next query of the same text skips the
  // translation and the compiler. It is reset and kept among the connection's few most
  // recently used statements; one made on a connection since closed is finalized
  // instead.
  void Recycle(std::string_view jetSql, Prepared prepared, bool cacheable = false);
  void Recycle(std::string_view keptAs, StatementPtr stmt, bool cacheable = false) {
    Recycle(keptAs, Prepared{std::move(stmt), {}}, cacheable);
  }

  // The process-wide result cache; null when there is none.
  ResultCache* Results() const { return results_.get(); }
  // The raw handle, for metadata lookups of the queries; null while closed.
  sqlite3* Handle() const { return db_.get(); }
  // The tables of the open database as the dialect layer reads them.
  const SqliteCatalog& DialectCatalog() const { return catalog_; }

  // Gives the pages of the connection's cache that no open statement holds back to
  // the allocator, so that an idle session costs little more than its schema. Called
  // when a query closes; the next query reads its pages again (from the system's file
  // cache, cheaply).
  void ReleaseMemory();

  const std::shared_ptr<StatementInterrupt>& Interrupter() const override { return interrupt_; }

  // The text and blob bytes one page of a query may keep (DbSettings::maxPageBytes).
  std::size_t MaxPageBytes() const { return maxPageBytes_; }

  // What bounds each run of steps, for the TimeLimit around it: the query time limit,
  // the shutdown flag, the interrupt and the temporary disk.
  RunBounds Bounds() { return {queryTimeLimitMs_, stopping_.get(), interrupt_.get(), &temp_}; }

  // Throws DbError for a step of `stmt` that returned `rc` (neither a row nor done),
  // saying so plainly when the limit stopped it (time, interrupt, shutdown, disk).
  [[noreturn]] static void ThrowStepError(sqlite3_stmt* stmt, int rc, const TimeLimit& limit);

 private:
  struct Kept {
    std::string key;
    Prepared prepared;
    bool cacheable;
  };
  void Configure();
  Prepared TakeKept(std::string_view key, bool* cacheable);
  StatementPtr Compile(const std::string& sql, bool parameters);

  std::string databasePath_;
  int queryTimeLimitMs_;
  int cacheSizeKiB_;
  long long mmapSizeBytes_;
  int maxValueBytes_;
  std::size_t maxPageBytes_;
  std::shared_ptr<const std::atomic<bool>> stopping_;
  std::shared_ptr<StatementInterrupt> interrupt_ = std::make_shared<StatementInterrupt>();
  TempSpace temp_;    // before db_: its temporary files close first
  std::shared_ptr<ResultCache> results_;  // shared by every connection; may be null
  GuardState guard_;  // the authorizer's record of its last refusal
  // Functions of this connection that are not deterministic (lower-case), for guard_.
  std::vector<std::string> volatileFunctions_;
  DatabasePtr db_;    // null while closed
  // Statements Prepare made on db_ and queries gave back, each with the Jet text it
  // was made for, most recently used first; at most kKeptStatements of them. None is
  // held by an open query (Prepare hands one out by taking it from here). Emptied
  // whenever db_ closes; declared after db_ so that they are finalized first.
  std::vector<Kept> kept_;
  SqliteCatalog catalog_;  // the tables of db_, for the dialect layer
  std::optional<FileIdentity> opened_;  // the file db_ reads, while open
  std::function<void()> beforeStatement_;
};

}  // namespace appweb::db::sqlite
