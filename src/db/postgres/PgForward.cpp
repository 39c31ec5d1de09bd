// Reading a server query's result once, forward, in batches: see PgQuery.h (OpenForward).
//
// The cursor is declared in a READ ONLY transaction on a connection the query keeps
// until the end: BEGIN and DECLARE go in one round trip and the cursor is described for
// its columns, so that a text the server rejects fails before anything is sent and no
// row is read yet (an export sends its header first). Each FETCH then brings a batch;
// rows are kept one at a time, and the batch's size shrinks when rows are wide, so the
// memory held is a batch's, never the result's. A FETCH answers when its batch is
// whole, so the first batches are small and grow: the first rows of a query that then
// searches long for more go out at once, as they do from the embedded database. Each
// next FETCH is sent as soon as a batch comes, so that the server finds the next batch
// while appweb writes this one out.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "db/DbError.h"
#include "db/JetDialect.h"
#include "db/postgres/PgConnection.h"
#include "db/postgres/PgError.h"
#include "db/postgres/PgExec.h"
#include "db/postgres/PgQuery.h"

namespace appweb::db::postgres {

namespace {

constexpr const char* kForwardCursor = "appweb_forward";
// Rows one FETCH asks for at the most, and the bytes a batch should hold at about the
// most: a batch of wide rows is followed by smaller ones.
constexpr std::int64_t kForwardBatchRows = 1000;
constexpr std::int64_t kForwardBatchBytes = 4 << 20;

std::size_t ResultBytes(const PGresult* r) {
  std::size_t bytes = 0;
  const int rows = PQntuples(r), columns = PQnfields(r);
  for (int row = 0; row < rows; ++row) {
    for (int i = 0; i < columns; ++i) bytes += static_cast<std::size_t>(PQgetlength(r, row, i));
  }
  return bytes;
}

}  // namespace

void PgQuery::OpenForward() {
  if (active_) return;
  auto forward = std::make_unique<Forward>();
  const auto started = Clock::now();
  ResultPtr described;
  try {
    for (int attempt = 0;; ++attempt) {
      forward->lease = connection_->Borrow(attempt > 0);
      const auto catalog = connection_->Pool().Catalog();
      translation_ = TranslateJetForServer(sql_, catalog->Names(), catalog.get(), &labels_);
      std::vector<std::string> steps = connection_->BeginStatements();
      steps.push_back(std::string("DECLARE ") + kForwardCursor + " NO SCROLL CURSOR FOR " +
                      translation_.sql);
      const ExecLimits limits = connection_->LimitsFromNow();
      try {
        ExecPipeline(forward->lease.Get(), steps, limits);
        described = DescribePortal(forward->lease.Get(), kForwardCursor, limits);
        break;
      } catch (const PgError& e) {
        if (!e.Broken()) throw;
        forward->lease.MarkBroken();
        // A connection that died idle in the pool: nothing has been read, so the query
        // starts again on a new one.
        if (forward->lease.Reused() && attempt == 0 && std::string_view(e.what()) == kServerLost) {
          continue;
        }
        connection_->SetConnected(false);
        throw;
      }
    }
    fields_.clear();
    MakeFields(described.get());
  } catch (...) {
    Close();  // the lease goes back with the transaction rolled back
    throw;
  }
  ReleaseRows();
  forward->batchRows = 1;
  forward->spent = Clock::now() - started;
  forward_ = std::move(forward);
  recordCount_ = 0;
  position_ = 0;
  active_ = true;
}

std::string PgQuery::FetchStatement(std::int64_t rows) {
  return "FETCH FORWARD " + std::to_string(rows) + " FROM " + kForwardCursor;
}

ExecLimits PgQuery::ForwardLimits() const {
  ExecLimits limits = connection_->LimitsFromNow();
  const auto limit = std::chrono::milliseconds(connection_->QueryTimeLimitMs());
  if (forward_->spent >= limit) throw PgError(TimeLimitMessage(limits.timeLimitMs), false);
  // What is left of the limit; the server's own statement_timeout is the whole limit
  // for each FETCH, so the client's cancel is what ends a pass that used it up.
  limits.deadline = Clock::now() + (limit - forward_->spent);
  return limits;
}

void PgQuery::FetchBatch() {
  Forward& f = *forward_;
  f.batch.reset();
  f.next = 0;
  f.last = true;  // until a batch comes whole
  const auto started = Clock::now();
  std::vector<ResultPtr> results;
  std::int64_t asked = f.batchRows;
  try {
    const ExecLimits limits = ForwardLimits();
    if (!f.pending) Send(f.lease.Get(), FetchStatement(asked), Protocol::Simple, limits);
    f.pending = false;
    results = Receive(f.lease.Get(), limits);
    f.spent += Clock::now() - started;
    f.batch = std::move(results.back());
    const std::int64_t got = PQntuples(f.batch.get());
    f.last = got < asked;
    if (got > 0) {
      const std::int64_t bytes = static_cast<std::int64_t>(ResultBytes(f.batch.get()));
      const std::int64_t fit = bytes > 0 ? kForwardBatchBytes * got / bytes : kForwardBatchRows;
      f.batchRows = std::clamp<std::int64_t>(std::min(fit, 2 * f.batchRows), 1, kForwardBatchRows);
    }
    if (!f.last) {
      // The next batch is asked for now: the server finds it while this one is read.
      Send(f.lease.Get(), FetchStatement(f.batchRows), Protocol::Simple, connection_->LimitsFromNow());
      f.pending = true;
    }
  } catch (const PgError& e) {
    if (!f.batch) f.spent += Clock::now() - started;
    if (e.Broken()) {
      f.lease.MarkBroken();
      connection_->SetConnected(false);
    }
    f.batch.reset();
    f.last = true;
    f.pending = false;
    f.lease = PgPool::Lease();  // rolled back and reset, or closed when broken
    throw;
  }
}

void PgQuery::EndForward() {
  Forward& f = *forward_;
  f.batch.reset();
  f.last = true;
  if (f.lease.Get() == nullptr) return;
  try {
    ExecPipeline(f.lease.Get(), {"COMMIT", kResetState}, connection_->LimitsFromNow());
    f.lease.MarkClean();
  } catch (const PgError& e) {
    // Every row has been read: a read-only transaction that does not end cleanly only
    // costs its connection, which the pool resets or closes.
    if (e.Broken()) f.lease.MarkBroken();
  }
  f.lease = PgPool::Lease();
}

bool PgQuery::Fetch() {
  if (!forward_) return Query::Fetch();
  if (!active_) return false;
  Forward& f = *forward_;
  while (!f.batch || f.next >= PQntuples(f.batch.get())) {
    if (f.last && f.batch) {
      EndForward();
      position_ = recordCount_;
      return false;
    }
    if (f.lease.Get() == nullptr) return false;  // ended, or failed before
    FetchBatch();
  }
  cells_.clear();
  bytes_.clear();
  KeepRow(f.batch.get(), f.next++);
  keptFirst_ = recordCount_;
  keptCount_ = 1;
  position_ = recordCount_;
  ++recordCount_;
  // The first row, the one a single pass can go by, decides the classes that its
  // values decide.
  if (recordCount_ == 1) SettleClasses();
  return true;
}

}  // namespace appweb::db::postgres
