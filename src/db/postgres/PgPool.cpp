// The server connections of the process: see PgPool.h.
#include "db/postgres/PgPool.h"

#include <utility>

#include "common/Text.h"
#include "db/DbError.h"
#include "db/postgres/PgError.h"

namespace appweb::db::postgres {

namespace {

// How long giving a connection back (rolling back, resetting) may take before the
// connection is closed instead.
constexpr auto kResetWait = std::chrono::milliseconds(2000);

// Settings every session of a connection runs under: read-only unless a transaction
// says otherwise (ours never do), dates and numbers in the forms the fields read, the
// query time limit, and cursors planned for all their rows. Being the connection's
// own, they are what RESET ALL (and DISCARD ALL) go back to, so no statement of a
// query has to set them again.
std::string SessionOptions(int statementTimeoutMs) {
  return "-c default_transaction_read_only=on -c DateStyle=ISO,MDY -c IntervalStyle=postgres "
         "-c extra_float_digits=1 -c bytea_output=hex -c cursor_tuple_fraction=1 "
         "-c statement_timeout=" + std::to_string(statementTimeoutMs);
}

ExecLimits Within(std::chrono::milliseconds wait) {
  ExecLimits limits;
  limits.deadline = Clock::now() + wait;
  limits.timeLimitMs = static_cast<int>(wait.count());
  return limits;
}

}  // namespace

bool ConnInfoHasPassword(const std::string& connInfo) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(connInfo.c_str(), &error);
  if (error != nullptr) PQfreemem(error);
  if (options == nullptr) return false;
  bool has = false;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (std::string_view(o->keyword) == "password" && o->val != nullptr && *o->val != '\0') {
      has = true;
    }
  }
  PQconninfoFree(options);
  return has;
}

PgPool::PgPool(PoolSettings settings) : settings_(std::move(settings)) {}

PgPool::~PgPool() = default;

ConnPtr PgPool::Connect() {
  const std::string timeout = std::to_string(settings_.connectTimeoutSeconds);
  const std::string options = SessionOptions(settings_.statementTimeoutMs);
  // Keywords are read in order and a later one wins: the defaults come before the
  // caller's text (which may change them), what makes a connection safe after it.
  const char* keys[] = {"connect_timeout", "keepalives", "keepalives_idle",
                        "keepalives_interval", "keepalives_count", "application_name",
                        "dbname", "options", "client_encoding", nullptr};
  const char* values[] = {timeout.c_str(), "1", "10", "5", "3", "appweb",
                          settings_.connInfo.c_str(), options.c_str(), "UTF8", nullptr};
  ConnPtr conn(PQconnectdbParams(keys, values, 1));
  if (!conn || PQstatus(conn.get()) != CONNECTION_OK) {
    std::string detail = conn ? PQerrorMessage(conn.get()) : "out of memory";
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
    LogServerDetail("connecting", detail);
    throw DbError("Cannot connect to the database server; the reason is in appweb's log.");
  }
  // Every wait on the connection is then bounded by poll(), a send included.
  PQsetnonblocking(conn.get(), 1);
  LoadCatalog(conn.get());
  return conn;
}

void PgPool::LoadCatalog(PGconn* conn) {
  const ExecLimits limits = Within(std::chrono::seconds(settings_.connectTimeoutSeconds));
  const auto results = ExecPipeline(conn, {kColumnsQuery, kCitextQuery, kKeysQuery}, limits);
  auto catalog = std::make_shared<ServerCatalog>(results.at(0).get(), results.at(1).get(),
                                                 results.at(2).get());
  if (catalog->HasRefusals()) {
    const auto refusals = Exec(conn, kRefusalsQuery, Protocol::Simple, limits);
    catalog->AddRefusals(refusals.back().get());
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  catalog_ = std::move(catalog);
}

PgPool::Lease PgPool::Acquire(bool fresh) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.waitMs);
  for (;;) {
    if (!idle_.empty() && !fresh) {
      ConnPtr conn = std::move(idle_.back());
      idle_.pop_back();
      return Lease(this, std::move(conn), true);
    }
    if (!idle_.empty()) {  // make room for a new one
      idle_.pop_back();
      --open_;
      continue;
    }
    if (open_ < settings_.maxConnections) {
      ++open_;
      lock.unlock();
      try {
        return Lease(this, Connect(), false);
      } catch (...) {
        lock.lock();
        --open_;
        freed_.notify_one();
        throw;
      }
    }
    if (freed_.wait_until(lock, deadline) == std::cv_status::timeout &&
        (idle_.empty() || fresh) && open_ >= settings_.maxConnections) {
      throw DbBusy("All " + std::to_string(settings_.maxConnections) +
                   " connections to the database server are in use; please try again in a "
                   "moment.");
    }
  }
}

std::shared_ptr<const ServerCatalog> PgPool::Catalog() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return catalog_;
}

int PgPool::OpenCount() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

void PgPool::GiveBack(ConnPtr conn, bool clean) {
  if (conn && !clean) {
    // Whatever the query left (a transaction, settings, locks) goes before anyone else
    // uses the connection; one that cannot be reset in time is closed.
    try {
      if (PQstatus(conn.get()) != CONNECTION_OK) {
        conn.reset();
      } else {
        const bool inTransaction = PQtransactionStatus(conn.get()) != PQTRANS_IDLE;
        std::vector<std::string> reset;
        if (inTransaction) reset.emplace_back("ROLLBACK");
        reset.emplace_back(kResetState);
        ExecPipeline(conn.get(), reset, Within(kResetWait));
        if (PQtransactionStatus(conn.get()) != PQTRANS_IDLE) conn.reset();
      }
    } catch (const DbError&) {
      conn.reset();
    }
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  if (conn) {
    idle_.push_back(std::move(conn));
  } else {
    --open_;
  }
  freed_.notify_one();
}

PgPool::Lease& PgPool::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    Release();
    pool_ = other.pool_;
    conn_ = std::move(other.conn_);
    reused_ = other.reused_;
    clean_ = other.clean_;
    broken_ = other.broken_;
    interrupt_ = std::move(other.interrupt_);
    hookOwner_ = other.hookOwner_;
    other.pool_ = nullptr;
  }
  return *this;
}

PgPool::Lease::~Lease() { Release(); }

void PgPool::Lease::CancelOn(std::shared_ptr<StatementInterrupt> interrupt) {
  if (!conn_ || !interrupt) return;
  std::shared_ptr<PGcancel> cancel(PQgetCancel(conn_.get()), FreeCancel());
  if (!cancel) return;  // the waits still see the raise and cancel from there
  interrupt_ = std::move(interrupt);
  hookOwner_ = cancel.get();
  interrupt_->SetHook(
      [cancel] {
        // PQcancel is safe from any thread; it only opens a new connection to the server.
        char error[256] = {};
        PQcancel(cancel.get(), error, sizeof error);
      },
      hookOwner_);
}

void PgPool::Lease::Release() {
  if (interrupt_) {
    // After this no raise sends a cancel; one sent during the lease may still be on
    // its way to the server, so the connection goes.
    interrupt_->ClearHook(hookOwner_);
    if (interrupt_->Raised()) broken_ = true;
    interrupt_.reset();
  }
  if (pool_ == nullptr) return;
  PgPool* pool = std::exchange(pool_, nullptr);
  ConnPtr conn = std::move(conn_);
  if (broken_) conn.reset();
  pool->GiveBack(std::move(conn), clean_);
}

}  // namespace appweb::db::postgres
