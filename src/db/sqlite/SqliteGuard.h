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
#include <vector>

#include "db/StatementInterrupt.h"

namespace appweb::db::sqlite {

// What the authorizer refused last, for the error message. Lives with its connection.
struct GuardState {
  std::string refusal;  // e.g. "DELETE on Customers"; empty until something is refused
  // The refusal is of a write to the schema table, which DDL asks for before the
  // statement's own action; that action, asked next, names the refusal better.
  bool refusalIsSchemaWrite = false;
  // Functions whose result may differ between two calls with the same arguments (the
  // clock, random numbers), lower-case; set by the connection, not owned.
  const std::vector<std::string>* volatileFunctions = nullptr;
  // The statement being compiled calls one of them, so its result is never cached.
  bool callsVolatile = false;
};

// Installs the authorizer on a connection. `state` must outlive the connection's use.
void InstallReadOnlyGuard(sqlite3* db, GuardState* state);

// The error message for a statement the authorizer refused.
std::string RefusalMessage(const GuardState& state);

// Throws DbError when `tail`, the text after the first statement, holds anything but
// blanks, comments and semicolons.
void CheckNothingAfter(std::string_view tail);

// The temporary disk that a connection's statements hold, in bytes, against its
// limit; kept by the temporary-file layer (TempFileVfs.h). Used by the thread that
// runs the connection's statements.
struct TempSpace {
  long long heldBytes = 0;
  long long limitBytes = 0;  // > 0
};

// What bounds one run of steps besides its time: the host's shutdown flag and the
// session's interrupt (each may be null) and the connection's temporary disk.
struct RunBounds {
  int limitMs = 30000;
  const std::atomic<bool>* stopping = nullptr;
  const StatementInterrupt* interrupt = nullptr;
  TempSpace* temp = nullptr;
};

// Stops the connection's statements once `limitMs` has passed from construction, or
// when the server is stopping or the session's interrupt is raised: an RAII guard
// around one run of steps that installs a progress handler and removes it when it
// ends. While it lives it is its thread's current limit, which the temporary-file
// layer asks on every read and write, so that a statement deep inside a sort (where
// the progress handler is not called) stops in time too. One at a time per connection.
class TimeLimit {
 public:
  // spent: time the same statement has already run under earlier limits (a forward
  // reader steps it once per row, and only the stepping counts against its limit).
  TimeLimit(sqlite3* db, const RunBounds& bounds,
            std::chrono::steady_clock::duration spent = std::chrono::steady_clock::duration{});
  ~TimeLimit();
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;

  // The calling thread's running limit, or null.
  static TimeLimit* Current();

  // True when the statement must stop now (and records why).
  bool ShouldStop();
  // The temporary disk of the statement's connection (null when not bounded).
  TempSpace* Temp() const { return bounds_.temp; }
  // The temporary-file layer refused a write over the temporary-disk limit.
  void SetTempExceeded() { tempExceeded_ = true; }

  // Why the statement was stopped, if it was.
  bool Expired() const { return expired_; }
  bool Stopped() const { return stopped_; }
  bool Cancelled() const { return cancelled_; }
  bool TempExceeded() const { return tempExceeded_; }
  // Throws DbError saying why the statement was stopped; nothing when it was not.
  void ThrowIfStopped() const;

 private:
  static int OnProgress(void* self);

  sqlite3* db_;
  RunBounds bounds_;
  std::chrono::steady_clock::time_point deadline_;
  TimeLimit* previous_;  // the thread's current limit before this one
  bool expired_ = false;
  bool stopped_ = false;
  bool cancelled_ = false;
  bool tempExceeded_ = false;
};

}  // namespace appweb::db::sqlite
