// A session's connection to the database server: see PgConnection.h.
#include "db/postgres/PgConnection.h"

#include <utility>

#include "db/DbError.h"
#include "db/postgres/PgCatalog.h"
#include "db/postgres/PgError.h"
#include "db/postgres/PgQuery.h"

namespace appweb::db::postgres {

PgConnection::PgConnection(std::shared_ptr<PgPool> pool, const DbSettings& settings)
    : pool_(std::move(pool)),
      queryTimeLimitMs_(settings.queryTimeLimitMs > 0 ? settings.queryTimeLimitMs : 30000),
      maxPageBytes_(static_cast<std::size_t>(settings.maxPageBytes > 0 ? settings.maxPageBytes
                                                                       : DbSettings().maxPageBytes)),
      stopping_(settings.stopping) {}

PgConnection::~PgConnection() = default;

void PgConnection::Open() {
  if (connected_) return;
  PgPool::Lease lease = pool_->Acquire();
  lease.MarkClean();  // nothing ran on it
  connected_ = true;
}

std::unique_ptr<Query> PgConnection::NewQuery(std::string sql) {
  return std::make_unique<PgQuery>(*this, std::move(sql));
}

std::vector<CatalogObject> PgConnection::Catalog() { return ReadCatalog(*this); }

ExecLimits PgConnection::LimitsFromNow() const {
  // The server stops a statement at its statement_timeout; the client's own deadline
  // comes this long after, so that the connection normally stays usable.
  constexpr int kClientMarginMs = 500;
  ExecLimits limits;
  limits.deadline = Clock::now() + std::chrono::milliseconds(queryTimeLimitMs_ + kClientMarginMs);
  limits.timeLimitMs = queryTimeLimitMs_;
  limits.stopping = stopping_.get();
  limits.interrupt = interrupt_.get();
  return limits;
}

PgPool::Lease PgConnection::Borrow(bool fresh) {
  if (stopping_ && stopping_->load()) throw DbError(kQueryShuttingDown);
  if (interrupt_->Raised()) throw DbError(kQueryCancelled);
  try {
    PgPool::Lease lease = pool_->Acquire(fresh);
    connected_ = true;
    lease.CancelOn(interrupt_);
    return lease;
  } catch (...) {
    connected_ = false;
    throw;
  }
}

void PgConnection::KeepAhead(std::unique_ptr<PgQuery::Ahead> ahead) { ahead_ = std::move(ahead); }

std::unique_ptr<PgQuery::Ahead> PgConnection::TakeAhead() { return std::move(ahead_); }

std::vector<std::string> PgConnection::BeginStatements() const {
  // The time limit is the connection's own statement_timeout (PgPool sets it).
  return {"BEGIN READ ONLY"};
}

}  // namespace appweb::db::postgres
