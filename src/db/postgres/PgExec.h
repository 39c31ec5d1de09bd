// Running text on a server connection within a deadline. Every wait on the server is
// bounded: the socket is polled, and at the deadline the statement is cancelled
// (PQcancel); a server that does not answer the cancel within a moment has its
// connection given up. Messages say "the database server" and never name the host,
// user or database; the detail goes to the log.
//
// Threads: a connection is used by one thread at a time (its lease's holder).
#pragma once

#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "db/StatementInterrupt.h"
#include "db/postgres/PgHandles.h"

namespace appweb::db::postgres {

using Clock = std::chrono::steady_clock;

struct ExecLimits {
  Clock::time_point deadline;                 // cancel the statement at this moment
  int timeLimitMs = 30000;                    // the query time limit, for the message
  const std::atomic<bool>* stopping = nullptr;  // the host's shutdown flag; null: none
  const StatementInterrupt* interrupt = nullptr;  // the session's stop switch; null: none
};

// How a text is sent: Simple may hold several of our own statements; Extended holds
// exactly one, which the server refuses to split (for the user's query).
enum class Protocol { Simple, Extended };

// Sends sql and collects its results. Throws DbError for the first failed statement
// (with the server's own words for a mistake in the SQL, a plain message for a lost
// connection or a cancelled statement); the connection is then either idle or broken
// (PQstatus says which).
std::vector<ResultPtr> Exec(PGconn* conn, std::string_view sql, Protocol protocol,
                            const ExecLimits& limits);

// Exec in two halves: Send sends sql and returns without waiting, so that the server
// works on it while the caller does something else; Receive then collects its results
// as Exec does (and fails as Exec does).
void Send(PGconn* conn, std::string_view sql, Protocol protocol, const ExecLimits& limits);
std::vector<ResultPtr> Receive(PGconn* conn, const ExecLimits& limits);

// Sends each statement alone by the extended protocol, all of them in one round trip
// (libpq's pipeline mode, one Sync after the last), and collects one result per
// statement. Fails as Exec does, with the first failed statement's message; the
// statements after a failed one do not run.
std::vector<ResultPtr> ExecPipeline(PGconn* conn, const std::vector<std::string>& statements,
                                    const ExecLimits& limits);

// The same, leaving in `results` the results as they come, one per statement: when a
// statement fails, those before it are there, and failedAt tells which one failed.
void ExecPipeline(PGconn* conn, const std::vector<std::string>& statements,
                  const ExecLimits& limits, std::vector<ResultPtr>& results,
                  std::size_t& failedAt);

// Describes the open cursor `name` (its columns), within the limits.
ResultPtr DescribePortal(PGconn* conn, const char* name, const ExecLimits& limits);

// Writes a line about the database server to the log (standard error): the detail
// that replies leave out.
void LogServerDetail(std::string_view what, std::string_view detail);

// The message of a reply for a connection that failed or was lost.
inline constexpr const char* kServerLost =
    "The connection to the database server failed; the reason is in appweb's log.";

}  // namespace appweb::db::postgres
