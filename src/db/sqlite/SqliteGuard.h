// The read-only guard and the time limit of the SQLite backend. The guard's parts, in
// the order a text meets them: the authorizer that every connection carries (it allows
// reads, functions and recursive common table expressions, and read-only
// introspection PRAGMAs; it refuses everything else), the rule that a text holds one
// statement, and the progress handler that stops a statement at its deadline.
//
// Threads: each object here belongs to one connection, used by one thread at a time.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>

namespace appweb::db::sqlite {

// What the authorizer refused last, for the error message. Lives with its connection.
struct GuardState {
  std::string refusal;  // e.g. "DELETE on Customers"; empty until something is refused
  // The refusal is of a write to the schema table, which DDL asks for before the
  // statement's own action; that action, asked next, names the refusal better.
  bool refusalIsSchemaWrite = false;
};

// Installs the authorizer on a connection. `state` must outlive the connection's use.
void InstallReadOnlyGuard(sqlite3* db, GuardState* state);

// The error message for a statement the authorizer refused.
std::string RefusalMessage(const GuardState& state);

// Throws DbError when `tail`, the text after the first statement, holds anything but
// blanks, comments and semicolons.
void CheckNothingAfter(std::string_view tail);

// Stops the connection's statements once `limitMs` has passed from construction: an
// RAII guard around one run of steps that installs a progress handler with a deadline
// and removes it when it ends. One at a time per connection.
class TimeLimit {
 public:
  // stopping, when not null, stops the statement as soon as it reads true.
  TimeLimit(sqlite3* db, int limitMs, const std::atomic<bool>* stopping = nullptr);
  ~TimeLimit();
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;

  // True when the handler has stopped a statement because the deadline passed.
  bool Expired() const { return expired_; }
  // True when the handler has stopped a statement because the server is stopping.
  bool Stopped() const { return stopped_; }
  // Throws DbError saying that the query was stopped after its time limit.
  [[noreturn]] void ThrowExpired() const;

 private:
  static int OnProgress(void* self);

  sqlite3* db_;
  int limitMs_;
  std::chrono::steady_clock::time_point deadline_;
  const std::atomic<bool>* stopping_;  // not owned; may be null
  bool expired_ = false;
  bool stopped_ = false;
};

}  // namespace appweb::db::sqlite
