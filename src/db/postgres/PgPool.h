// The process's connections to the database server: at most a set number, shared by
// every session. A session's query takes one (a lease) for as long as it runs and
// gives it back, reset, so that ten thousand sessions need no more server connections
// than there are workers. Past the cap a query waits a bounded time, then fails with
// DbBusy. Connections are opened as needed with the settings that make them safe
// (read-only by default, TCP keepalives, a connect time-out), and a broken one is
// closed instead of going back.
//
// Threads: safe for concurrent use; each lease is used by one thread at a time.
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "db/StatementInterrupt.h"
#include "db/postgres/PgCatalog.h"
#include "db/postgres/PgExec.h"
#include "db/postgres/PgHandles.h"

namespace appweb::db::postgres {

struct PoolSettings {
  std::string connInfo;           // a libpq connection URI or key=value text
  int maxConnections = 16;        // server connections open at once, > 0
  int waitMs = 5000;              // how long a query waits for a free connection
  int connectTimeoutSeconds = 10; // how long opening one connection may take
  int statementTimeoutMs = 30000; // the server stops a statement running longer
};

class PgPool {
 public:
  explicit PgPool(PoolSettings settings);
  ~PgPool();
  PgPool(const PgPool&) = delete;
  PgPool& operator=(const PgPool&) = delete;

  class Lease;

  // A connection for one query: an idle one, or a new one while fewer than the cap
  // are open, or the first given back within the wait. Throws DbBusy when none comes
  // in time, DbError when a new one cannot be opened (the detail goes to the log).
  // fresh: never an idle one (after an idle one turned out to be dead).
  Lease Acquire(bool fresh = false);

  // The server's catalog, as read when the newest connection was opened; null before
  // the first one.
  std::shared_ptr<const ServerCatalog> Catalog() const;

  // Connections open now (idle or leased), for tests and metrics.
  int OpenCount() const;

 private:
  ConnPtr Connect();
  void LoadCatalog(PGconn* conn);
  void GiveBack(ConnPtr conn, bool clean);

  const PoolSettings settings_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<ConnPtr> idle_;                   // guarded by mutex_
  int open_ = 0;                                // idle, leased or being opened; guarded
  std::shared_ptr<const ServerCatalog> catalog_;  // guarded by mutex_
};

// One connection lent to one query. Given back when the lease ends: reset (RESET ALL,
// advisory locks released, any transaction rolled back) unless the query did that
// itself and said so with MarkClean; closed when it is broken or cannot be reset.
class PgPool::Lease {
 public:
  Lease() = default;
  Lease(PgPool* pool, ConnPtr conn, bool reused)
      : pool_(pool), conn_(std::move(conn)), reused_(reused) {}
  Lease(Lease&& other) noexcept
      : pool_(std::exchange(other.pool_, nullptr)),
        conn_(std::move(other.conn_)),
        reused_(other.reused_),
        clean_(other.clean_),
        broken_(other.broken_),
        interrupt_(std::move(other.interrupt_)),
        hookOwner_(other.hookOwner_) {}
  Lease& operator=(Lease&& other) noexcept;
  ~Lease();

  PGconn* Get() const { return conn_.get(); }
  // The connection was idle in the pool before (and may have died there).
  bool Reused() const { return reused_; }
  // The query ended its transaction and reset the connection's state itself.
  void MarkClean() { clean_ = true; }
  // The connection cannot be used again: it is closed instead of given back.
  void MarkBroken() { broken_ = true; }
  // From now until the lease ends, raising `interrupt` sends the server a cancel for
  // the running statement at once, from the raising thread. A connection whose lease
  // saw a raise is closed, not given back, so that a cancel still on its way can never
  // stop the next user's statement.
  void CancelOn(std::shared_ptr<StatementInterrupt> interrupt);

 private:
  void Release();

  PgPool* pool_ = nullptr;
  ConnPtr conn_;
  bool reused_ = false;
  bool clean_ = false;
  bool broken_ = false;
  std::shared_ptr<StatementInterrupt> interrupt_;  // whose hook cancels; null: none
  const void* hookOwner_ = nullptr;                 // what names the hook this lease set
};

// The statement that resets a connection's state for its next user: settings back to
// the connection's own (RESET ALL), advisory locks released, cursors closed.
inline constexpr const char* kResetState = "DISCARD ALL";

// True when a connection text sets a password, which then shows in the process list.
bool ConnInfoHasPassword(const std::string& connInfo);

}  // namespace appweb::db::postgres
