// A session's connection to a database server. It holds no server connection of its
// own: each query borrows one from the process's pool while it runs (PgPool), so an
// idle session costs the server nothing. Open checks once that the server can be
// reached, as the embedded backend opens its file on the first query.
//
// Threads: used by one thread at a time (the one serving the owning session).
#pragma once

#include <memory>
#include <string>

#include "db/Connection.h"
#include "db/StatementInterrupt.h"
#include "db/postgres/PgPool.h"
#include "db/postgres/PgQuery.h"

namespace appweb::db::postgres {

class PgConnection final : public Connection {
 public:
  PgConnection(std::shared_ptr<PgPool> pool, const DbSettings& settings);
  ~PgConnection() override;
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // Takes a server connection and gives it back; throws DbError (DbBusy past the
  // cap) when none can be had, and stays closed.
  void Open() override;
  void Close() override { connected_ = false; }
  bool Connected() const override { return connected_; }
  std::unique_ptr<Query> NewQuery(std::string sql) override;
  std::vector<CatalogObject> Catalog() override;
  // Watched at every wait on the server: a raise cancels the running statement there.
  const std::shared_ptr<StatementInterrupt>& Interrupter() const override { return interrupt_; }

  PgPool& Pool() const { return *pool_; }
  int QueryTimeLimitMs() const { return queryTimeLimitMs_; }
  // Text and bytes one page's rows may hold (the host's largest reply): a page is built
  // whole in memory, so a page of huge values fails plainly instead.
  std::size_t MaxPageBytes() const { return maxPageBytes_; }
  const std::atomic<bool>* Stopping() const { return stopping_.get(); }
  // A query reached the server (or failed to): the connection counts as open or not.
  void SetConnected(bool connected) { connected_ = connected; }

  // A page a count query read ahead, kept for the next query opened on the connection
  // (which takes it, or drops it when it is not that page's query).
  void KeepAhead(std::unique_ptr<PgQuery::Ahead> ahead);
  std::unique_ptr<PgQuery::Ahead> TakeAhead();

  // A pooled connection for a statement (a new one when `fresh`, after an idle one
  // turned out to be dead), whose statement the session's interrupt cancels at once.
  // Throws DbError when the host is stopping or the session's statement was stopped,
  // DbBusy past the cap.
  PgPool::Lease Borrow(bool fresh);
  // The statements that open every query's READ ONLY transaction.
  std::vector<std::string> BeginStatements() const;
  // The limits of a statement starting now: the client's deadline comes a moment after
  // the server's statement_timeout, so that the server normally stops it itself.
  ExecLimits LimitsFromNow() const;

 private:
  std::shared_ptr<PgPool> pool_;
  int queryTimeLimitMs_;
  std::size_t maxPageBytes_;
  std::shared_ptr<const std::atomic<bool>> stopping_;
  bool connected_ = false;
  std::shared_ptr<StatementInterrupt> interrupt_ = std::make_shared<StatementInterrupt>();
  std::unique_ptr<PgQuery::Ahead> ahead_;
};

}  // namespace appweb::db::postgres
