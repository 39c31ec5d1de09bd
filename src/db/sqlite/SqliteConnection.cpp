// The SQLite connection and the choke point for SQL: see SqliteConnection.h.
#include "db/sqlite/SqliteConnection.h"

#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <system_error>
#include <utility>

#include "db/DbError.h"
#include "db/JetDialect.h"
#include "db/SavedQueries.h"
#include "db/mdb/AccessCache.h"
#include "db/sqlite/KeyBuilder.h"
#include "db/sqlite/SqliteCatalog.h"
#include "db/sqlite/SqliteQuery.h"
#include "db/sqlite/TempFileVfs.h"
#include "db/sqlite/VersionProbe.h"

namespace appweb::db {

namespace {

// Sets up the SQLite library for many small connections, once per process and before
// the library's first use: no page cache block allocated up front for every
// connection (20 pages by default, about 86 KB, most of an idle session's memory);
// each cache grows page by page as it is read; and no count of the library's memory
// in use, which SQLite keeps under one process-wide mutex that every allocation of
// every connection would take (the workers of many sessions queue on it under load,
// and nothing here reads the count). Has no effect, harmlessly, when something in the
// process used SQLite first.
bool ConfigureLibrary() {
  sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  return true;
}

}  // namespace

std::unique_ptr<Connection> MakeSqliteConnection(std::string databasePath,
                                                 const DbSettings& settings) {
  [[maybe_unused]] static const bool configured = ConfigureLibrary();
  return std::make_unique<sqlite::SqliteConnection>(std::move(databasePath), settings);
}

std::unique_ptr<Connection> MakeAccessConnection(const DbSettings& settings) {
  [[maybe_unused]] static const bool configured = ConfigureLibrary();
  std::shared_ptr<mdb::AccessCache> cache = settings.accessFile;
  return std::make_unique<sqlite::SqliteConnection>(cache->CachePath(), settings,
                                                    [cache] { cache->Refresh(); });
}

std::shared_ptr<ResultCache> MakeSqliteResultCache(std::string databasePath,
                                                   std::size_t budgetBytes,
                                                   const DbSettings& settings) {
  [[maybe_unused]] static const bool configured = ConfigureLibrary();
  std::function<void()> refresh;
  std::function<bool()> isCurrent;
  if (settings.accessFile) {
    refresh = [file = settings.accessFile] { file->Refresh(); };
    isCurrent = [file = settings.accessFile] { return file->IsCurrent(); };
  }
  auto cache = std::make_shared<ResultCache>(
      budgetBytes, std::make_unique<sqlite::VersionProbe>(databasePath, std::move(refresh),
                                                          std::move(isCurrent)));
  if (budgetBytes > 0) {
    cache->AttachKeyMaker(
        std::make_unique<sqlite::KeyBuilder>(std::move(databasePath), settings, cache.get()));
  }
  return cache;
}

}  // namespace appweb::db

namespace appweb::db::sqlite {

namespace {

// The message Jet gives for a parameter marker that has no value; the program never
// gives its queries parameters, so any marker in a text is one of these.
constexpr const char* kUnboundParameters = "No value given for one or more required parameters.";

// Statements kept per connection for reuse. A service asks the same two or three texts
// on every page (the count and the page's rows), and a session browses a few tables;
// a kept statement costs a few KiB of an idle session's memory.
constexpr std::size_t kKeptStatements = 8;

void Exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message != nullptr ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    throw DbError("Cannot set up the database connection: " + text);
  }
}

// The file a path names now; nullopt when there is none.
std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

// Collects the scalar functions the engine does not report as deterministic (the
// clock, random numbers, Jet's Now, Date, Time and Timer), and SQLite's date and time
// functions, which it does report so although 'now' makes them read the clock.
void FindVolatileFunctions(sqlite3* db, std::vector<std::string>& names) {
  names = {"date", "time", "datetime", "julianday", "strftime", "unixepoch", "timediff"};
  const std::string sql =
      "SELECT DISTINCT name FROM pragma_function_list WHERE type = 's' AND (flags & " +
      std::to_string(SQLITE_DETERMINISTIC) + ") = 0";
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
  StatementPtr stmt(raw);
  if (rc != SQLITE_OK) throw DbError(std::string("Cannot set up the database connection: ") +
                                     sqlite3_errmsg(db));
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)));
  }
}

}  // namespace

// A value out of its range takes DbSettings' default, the one place the defaults stand.
SqliteConnection::SqliteConnection(std::string databasePath, const DbSettings& settings,
                                   std::function<void()> beforeStatement)
    : databasePath_(std::move(databasePath)),
      queryTimeLimitMs_(settings.queryTimeLimitMs > 0 ? settings.queryTimeLimitMs
                                                      : DbSettings().queryTimeLimitMs),
      cacheSizeKiB_(settings.cacheSizeKiB >= 0 ? settings.cacheSizeKiB : DbSettings().cacheSizeKiB),
      mmapSizeBytes_(settings.mmapSizeBytes >= 0 ? settings.mmapSizeBytes
                                                 : DbSettings().mmapSizeBytes),
      maxValueBytes_(settings.maxValueBytes > 0 ? settings.maxValueBytes
                                                : DbSettings().maxValueBytes),
      maxPageBytes_(static_cast<std::size_t>(settings.maxPageBytes > 0
                                                 ? settings.maxPageBytes
                                                 : DbSettings().maxPageBytes)),
      stopping_(settings.stopping),
      results_(settings.results),
      beforeStatement_(std::move(beforeStatement)) {
  temp_.limitBytes = settings.queryTempLimitBytes > 0 ? settings.queryTempLimitBytes
                                                      : DbSettings().queryTempLimitBytes;
}

SqliteConnection::~SqliteConnection() = default;

void SqliteConnection::Open() {
  if (beforeStatement_) beforeStatement_();
  if (db_) return;
  // A read-only open never creates the file; checking first gives the clearer message.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(databasePath_, ec)) {
    throw DbError("The database file '" + FileBaseName(databasePath_) + "' is missing.",
                  "The database file '" + databasePath_ + "' is missing.");
  }
  // An absolute name, so that a name starting with "file:" is never read as a URI.
  const std::string name = std::filesystem::absolute(databasePath_, ec).string();
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                                 TempFileVfsName());
  DatabasePtr db(raw);
  if (rc != SQLITE_OK) {
    const std::string why = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    throw DbError("Cannot open the database file '" + FileBaseName(databasePath_) + "': " + why,
                  "Cannot open the database file '" + databasePath_ + "': " + why);
  }
  db_ = std::move(db);
  try {
    Configure();
  } catch (...) {
    db_.reset();
    throw;
  }
  // Taken after the open, so that it names the file SQLite holds (a file swapped in
  // between would only cost one reopen at the next statement).
  opened_ = IdentityOf(name);
}

void SqliteConnection::Configure() {
  sqlite3* db = db_.get();
  sqlite3_extended_result_codes(db, 1);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  // Double quotes name things; Jet's double-quoted texts become single-quoted ones in
  // the dialect layer, so a name in double quotes that does not exist is an error
  // rather than quietly a text.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, maxValueBytes_);
  // The page cache of each connection is allocated as it fills, up to cacheSizeKiB,
  // and given back when a query closes; the memory map is off unless a setting asks.
  // Temporary data goes to files, where the file layer counts it against the
  // temporary-disk limit, never to memory without bound; sorts run on the calling
  // thread, where the time limit and the interrupt can see them.
  Exec(db, "PRAGMA query_only=1; PRAGMA cache_size=-" + std::to_string(cacheSizeKiB_) +
               "; PRAGMA mmap_size=" + std::to_string(mmapSizeBytes_) +
               "; PRAGMA temp_store=FILE; PRAGMA threads=0;");
  // Reading the schema now tells at once a file that is not a database.
  Exec(db, "SELECT count(*) FROM sqlite_schema;");
  InstallReadOnlyGuard(db, &guard_);
  RegisterJetFunctions(db);
  catalog_.Reset(db);
  FindVolatileFunctions(db, volatileFunctions_);
}

void SqliteConnection::Close() {
  kept_.clear();
  catalog_.Reset(nullptr);
  db_.reset();
}

void SqliteConnection::Recycle(std::string_view jetSql, Prepared prepared, bool cacheable) {
  sqlite3_stmt* stmt = prepared.stmt.get();
  if (stmt == nullptr) return;
  if (!db_ || sqlite3_db_handle(stmt) != db_.get()) return;  // finalized here
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  kept_.insert(kept_.begin(), Kept{std::string(jetSql), std::move(prepared), cacheable});
  if (kept_.size() > kKeptStatements) kept_.pop_back();
}

void SqliteConnection::ReleaseMemory() {
  if (db_) sqlite3_db_release_memory(db_.get());
}

std::unique_ptr<Query> SqliteConnection::NewQuery(std::string sql) {
  return std::make_unique<SqliteQuery>(*this, std::move(sql));
}

std::vector<CatalogObject> SqliteConnection::Catalog() { return ReadCatalog(*this); }

Prepared SqliteConnection::TakeKept(std::string_view key, bool* cacheable) {
  // A kept statement was made on this very handle, under the same authorizer, and
  // passed every check of Compile; the time limit applies to its steps as to any other.
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (it->key == key) {
      Prepared prepared = std::move(it->prepared);
      if (cacheable != nullptr) *cacheable = it->cacheable;
      kept_.erase(it);
      return prepared;
    }
  }
  return {};
}

Prepared SqliteConnection::Prepare(std::string_view jetSql, bool* cacheable) {
  // SQLite reads through the handle it opened, so a database file removed or replaced
  // under an open connection would go on being served from the old file for the rest
  // of the session. Before each statement the path must still name the file opened:
  // when it does not, the connection is closed and opened again, which reads the file
  // that is there now or fails as missing. Queries still open keep the old connection
  // until they are closed (sqlite3_close_v2 waits for their statements).
  if (beforeStatement_) beforeStatement_();
  if (db_ && IdentityOf(databasePath_) != opened_) Close();
  if (stopping_ && stopping_->load()) throw DbError(kQueryShuttingDown);
  if (interrupt_->Raised()) throw DbError(kQueryCancelled);
  Open();
  if (Prepared kept = TakeKept(jetSql, cacheable); kept.stmt) return kept;
  // The catalog reads table definitions with statements of its own, under the guard.
  guard_ = GuardState{};
  const JetTranslation translation = TranslateJet(jetSql, &catalog_);
  Prepared prepared;
  prepared.stmt = Compile(translation.sql, false);
  if (cacheable != nullptr) *cacheable = !guard_.callsVolatile;
  const int count = sqlite3_column_count(prepared.stmt.get());
  for (int i = 0; i < count; ++i) prepared.types.push_back(translation.TypeOf(i, count));
  return prepared;
}

StatementPtr SqliteConnection::PrepareOwn(std::string_view keptAs, const std::string& sql,
                                          bool parameters) {
  if (stopping_ && stopping_->load()) throw DbError(kQueryShuttingDown);
  if (interrupt_->Raised()) throw DbError(kQueryCancelled);
  Open();
  if (Prepared kept = TakeKept(keptAs, nullptr); kept.stmt) return std::move(kept.stmt);
  return Compile(sql, parameters);
}

StatementPtr SqliteConnection::Compile(const std::string& sql, bool parameters) {
  if (sql.size() >= static_cast<std::size_t>(INT_MAX)) throw DbError("The SQL text is too long.");
  // SQLite reads a text only up to its first NUL, so a NUL inside a quoted value (a
  // search for "%00") would cut the statement short and fail with a puzzling
  // "unrecognized token"; say what is wrong instead.
  if (sql.find('\0') != std::string::npos) {
    throw DbError("The SQL text holds the character 0x00, which no query can contain.");
  }
  guard_ = GuardState{};
  guard_.volatileFunctions = &volatileFunctions_;
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &raw, &tail);
  StatementPtr stmt(raw);
  if (rc != SQLITE_OK) {
    // A refusal shows as SQLITE_AUTH, or for a function as a plain error.
    if ((rc & 0xff) == SQLITE_AUTH || !guard_.refusal.empty()) {
      throw DbError(RefusalMessage(guard_));
    }
    // A saved query or table of an Access file that could not be made a row source is
    // refused with its reason rather than as a table that does not exist.
    throw DbError(ExplainEngineError(db_.get(), sqlite3_errmsg(db_.get())));
  }
  // A statement the guard refused any part of is never run, even when the compiler
  // could make it.
  if (!guard_.refusal.empty()) throw DbError(RefusalMessage(guard_));
  if (!stmt) throw DbError("The SQL text holds no statement.");
  CheckNothingAfter(std::string_view(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail)));
  if (!sqlite3_stmt_readonly(stmt.get())) {
    guard_.refusal = "a statement that writes";
    throw DbError(RefusalMessage(guard_));
  }
  if (!parameters && sqlite3_bind_parameter_count(stmt.get()) > 0) throw DbError(kUnboundParameters);
  return stmt;
}

void SqliteConnection::ThrowStepError(sqlite3_stmt* stmt, int rc, const TimeLimit& limit) {
  limit.ThrowIfStopped();
  sqlite3* db = sqlite3_db_handle(stmt);
  throw DbError(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

}  // namespace appweb::db::sqlite
