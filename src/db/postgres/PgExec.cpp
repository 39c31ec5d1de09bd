// Bounded statements on a server connection: see PgExec.h.
#include "db/postgres/PgExec.h"

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <mutex>

#include "db/AccessTypeRules.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "db/postgres/PgError.h"

namespace appweb::db::postgres {

namespace {

// How long a server may take to answer a cancel before its connection is given up.
constexpr auto kCancelGrace = std::chrono::milliseconds(1000);
// How often a wait looks at the shutdown flag, at the most.
constexpr auto kPollTick = std::chrono::milliseconds(100);

// SQLSTATE classes that say the connection or the server failed, not the SQL: 08
// connection exception, 28 invalid authorization, 53 insufficient resources, 57P
// operator intervention (shutdown, restart), 58 system error, XX internal error.
bool IsServerFault(std::string_view state) {
  return state.rfind("08", 0) == 0 || state.rfind("28", 0) == 0 || state.rfind("53", 0) == 0 ||
         state.rfind("57P", 0) == 0 || state.rfind("58", 0) == 0 || state.rfind("XX", 0) == 0;
}

std::string_view Field(const PGresult* r, int code) {
  const char* v = PQresultErrorField(r, code);
  return v != nullptr ? std::string_view(v) : std::string_view();
}

// The server's words for a statement past temp_file_limit: "temporary file size
// exceeds temp_file_limit (1024kB)"; the limit in bytes, 0 when the words hold none.
bool IsTempFileLimit(std::string_view message) {
  return message.find("temp_file_limit") != std::string_view::npos;
}

long long TempFileLimitBytes(std::string_view message) {
  const std::size_t open = message.rfind('(');
  if (open == std::string_view::npos) return 0;
  long long kib = 0;
  std::size_t i = open + 1;
  for (; i < message.size() && message[i] >= '0' && message[i] <= '9'; ++i) {
    kib = kib * 10 + (message[i] - '0');
    if (kib > (1LL << 40)) return 0;
  }
  return message.substr(i, 2) == "kB" ? kib * 1024 : 0;
}

// Waits until the socket is ready for `events`, the deadline passes or a tick has gone
// by (for the caller to look at the shutdown flag); false when it is not ready yet.
bool WaitFor(PGconn* conn, short events, Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
  const auto wait = std::clamp(left, std::chrono::milliseconds(0), kPollTick);
  pollfd fd{PQsocket(conn), events, 0};
  if (fd.fd < 0) return true;  // the next libpq call reports the broken connection
  return ::poll(&fd, 1, static_cast<int>(wait.count())) != 0;
}

bool WaitReadable(PGconn* conn, Clock::time_point until) { return WaitFor(conn, POLLIN, until); }

std::string LostDetail(PGconn* conn);

// Sends what libpq holds for the server, within the deadline: the connection is
// non-blocking, so a server that stopped reading cannot hold a worker in a send.
void Flush(PGconn* conn, const ExecLimits& limits) {
  for (;;) {
    const int rc = PQflush(conn);
    if (rc == 0) return;
    if (rc < 0) {
      LogServerDetail("sending a statement", LostDetail(conn));
      throw PgError(kServerLost, true);
    }
    if (Clock::now() >= limits.deadline) {
      LogServerDetail("sending a statement", "the database server did not take it in time");
      throw PgError(TimeLimitMessage(limits.timeLimitMs), true);
    }
    if (WaitFor(conn, POLLIN | POLLOUT, limits.deadline) && PQconsumeInput(conn) == 0) {
      LogServerDetail("sending a statement", LostDetail(conn));
      throw PgError(kServerLost, true);
    }
  }
}

std::string LostDetail(PGconn* conn) {
  std::string detail = PQerrorMessage(conn);
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
  return detail;
}

}  // namespace

void LogServerDetail(std::string_view what, std::string_view detail) {
  static std::mutex logMutex;  // one line at a time from many workers
  const std::lock_guard<std::mutex> lock(logMutex);
  std::cerr << "appweb: " << what << ": " << detail << std::endl;
}

namespace {

// Why a statement is being stopped: the host stopping, the session's interrupt, or
// else its time limit.
std::string StopReason(const ExecLimits& limits) {
  if (limits.stopping != nullptr && limits.stopping->load()) return kQueryShuttingDown;
  if (limits.interrupt != nullptr && limits.interrupt->Raised()) return kQueryCancelled;
  return TimeLimitMessage(limits.timeLimitMs);
}

void RefuseNul(std::string_view sql) {
  if (sql.find('\0') != std::string_view::npos) {
    throw PgError("The SQL text holds the character 0x00, which no query can contain.", false);
  }
}

// Reads the results of what was sent, within the limits, into `results`: every result
// of a simple query's statements, or one per statement of a pipeline, up to its Sync.
// *failedAt receives the index of the statement that failed (of a pipeline).
void Collect(PGconn* conn, const ExecLimits& limits, bool pipeline,
             std::vector<ResultPtr>& results, std::size_t* failedAt) {
  std::size_t statement = 0;  // of a pipeline: the one whose results come next
  if (failedAt != nullptr) *failedAt = 0;
  std::string failure;  // the first failed statement's message
  bool broken = false;
  bool cancelled = false;
  std::string why;  // why the statement was cancelled
  Clock::time_point giveUpAt{};
  for (;;) {
    while (PQisBusy(conn) != 0) {
      const bool stop = limits.stopping != nullptr && limits.stopping->load();
      const bool interrupted = limits.interrupt != nullptr && limits.interrupt->Raised();
      const auto now = Clock::now();
      if (!cancelled && (stop || interrupted || now >= limits.deadline)) {
        // Past the deadline, the session's statement stopped (its client went away, say)
        // or the host stopping: ask the server to stop the statement, and give it a
        // moment to say it has.
        why = StopReason(limits);
        CancelPtr cancel(PQgetCancel(conn));
        char error[256] = {};
        if (cancel) PQcancel(cancel.get(), error, sizeof error);
        cancelled = true;
        giveUpAt = now + kCancelGrace;
      }
      if (cancelled && now >= giveUpAt) {
        // The server does not answer: the connection is given up (the caller drops it),
        // so that no worker waits on it past the limit.
        LogServerDetail("a statement", "the database server did not answer a cancel within " +
                                           std::to_string(kCancelGrace.count()) + " ms");
        if (failedAt != nullptr) *failedAt = statement;
        throw PgError(why, true);
      }
      if (WaitReadable(conn, cancelled ? giveUpAt : limits.deadline) &&
          PQconsumeInput(conn) == 0) {
        LogServerDetail("a statement", LostDetail(conn));
        if (failedAt != nullptr) *failedAt = statement;
        throw PgError(kServerLost, true);
      }
    }
    ResultPtr r(PQgetResult(conn));
    if (!r) {
      // In a pipeline a null ends one statement's results; the Sync ends them all.
      if (pipeline && PQstatus(conn) != CONNECTION_BAD) {
        ++statement;
        continue;
      }
      break;
    }
    const ExecStatusType status = PQresultStatus(r.get());
    if (status == PGRES_PIPELINE_SYNC) break;
    if (status == PGRES_PIPELINE_ABORTED) continue;  // after a failed statement
    if (status == PGRES_FATAL_ERROR && failure.empty()) {
      if (failedAt != nullptr) *failedAt = statement;
      const std::string_view state = Field(r.get(), PG_DIAG_SQLSTATE);
      if (state == "57014") {
        // query_canceled: by statement_timeout, by our cancel at the deadline, or by the
        // cancel the session's interrupt sent when it was raised.
        if (why.empty()) why = StopReason(limits);
        failure = why;
      } else if (state == "53400" && IsTempFileLimit(Field(r.get(), PG_DIAG_MESSAGE_PRIMARY))) {
        // The role's temp_file_limit stopped a sort: the statement's fault, not the
        // server's, and the connection goes on.
        failure = TempSpaceMessage(TempFileLimitBytes(Field(r.get(), PG_DIAG_MESSAGE_PRIMARY)));
      } else if (PQstatus(conn) == CONNECTION_BAD || IsServerFault(state)) {
        LogServerDetail("a statement", std::string(state) + " " +
                                           std::string(Field(r.get(), PG_DIAG_MESSAGE_PRIMARY)));
        failure = kServerLost;
        broken = true;
      } else if (state == "22P02" || state == "22007" || state == "22008" || state == "42883") {
        // A text that does not convert to the number or date it meets, or two types no
        // operator joins: Jet's own words for it, as on the embedded database.
        failure = std::string(kDataTypeMismatch);
      } else {
        failure = std::string(Field(r.get(), PG_DIAG_MESSAGE_PRIMARY));
        if (failure.empty()) failure = "The database server refused the statement.";
      }
    } else if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
      // Never sent by us; a connection in a copy state cannot be used again.
      failure = "The database server answered in a way appweb does not use.";
      broken = true;
      break;
    }
    results.push_back(std::move(r));
  }
  if (pipeline && PQstatus(conn) != CONNECTION_BAD && PQexitPipelineMode(conn) == 0) broken = true;
  if (PQstatus(conn) == CONNECTION_BAD && failure.empty()) {
    LogServerDetail("a statement", LostDetail(conn));
    if (failedAt != nullptr) *failedAt = statement;
    throw PgError(kServerLost, true);
  }
  if (!failure.empty()) throw PgError(failure, broken || PQstatus(conn) == CONNECTION_BAD);
  if (broken) {
    if (failedAt != nullptr) *failedAt = statement;
    throw PgError(kServerLost, true);
  }
}

}  // namespace

std::vector<ResultPtr> Exec(PGconn* conn, std::string_view sql, Protocol protocol,
                            const ExecLimits& limits) {
  Send(conn, sql, protocol, limits);
  return Receive(conn, limits);
}

std::vector<ResultPtr> Receive(PGconn* conn, const ExecLimits& limits) {
  std::vector<ResultPtr> results;
  Collect(conn, limits, false, results, nullptr);
  return results;
}

void Send(PGconn* conn, std::string_view sql, Protocol protocol, const ExecLimits& limits) {
  RefuseNul(sql);
  const std::string text(sql);
  const int sent = protocol == Protocol::Simple
                       ? PQsendQuery(conn, text.c_str())
                       : PQsendQueryParams(conn, text.c_str(), 0, nullptr, nullptr, nullptr,
                                           nullptr, 0);
  if (sent == 0) {
    LogServerDetail("sending a statement", LostDetail(conn));
    throw PgError(kServerLost, true);
  }
  Flush(conn, limits);
}

std::vector<ResultPtr> ExecPipeline(PGconn* conn, const std::vector<std::string>& statements,
                                    const ExecLimits& limits) {
  std::vector<ResultPtr> results;
  std::size_t failedAt = 0;
  ExecPipeline(conn, statements, limits, results, failedAt);
  return results;
}

void ExecPipeline(PGconn* conn, const std::vector<std::string>& statements,
                  const ExecLimits& limits, std::vector<ResultPtr>& results,
                  std::size_t& failedAt) {
  results.clear();
  failedAt = 0;
  for (const std::string& sql : statements) RefuseNul(sql);
  bool sent = PQenterPipelineMode(conn) != 0;
  for (std::size_t i = 0; sent && i < statements.size(); ++i) {
    sent = PQsendQueryParams(conn, statements[i].c_str(), 0, nullptr, nullptr, nullptr, nullptr,
                             0) != 0;
  }
  if (!sent || PQpipelineSync(conn) == 0) {
    LogServerDetail("sending a statement", LostDetail(conn));
    throw PgError(kServerLost, true);
  }
  Flush(conn, limits);
  Collect(conn, limits, true, results, &failedAt);
}

ResultPtr DescribePortal(PGconn* conn, const char* name, const ExecLimits& limits) {
  if (PQsendDescribePortal(conn, name) == 0) {
    LogServerDetail("describing a cursor", LostDetail(conn));
    throw PgError(kServerLost, true);
  }
  Flush(conn, limits);
  ResultPtr described;
  for (;;) {
    while (PQisBusy(conn) != 0) {
      if (Clock::now() >= limits.deadline) {
        LogServerDetail("describing a cursor", "no answer before the deadline");
        throw PgError(TimeLimitMessage(limits.timeLimitMs), true);
      }
      if (WaitReadable(conn, limits.deadline) && PQconsumeInput(conn) == 0) {
        LogServerDetail("describing a cursor", LostDetail(conn));
        throw PgError(kServerLost, true);
      }
    }
    ResultPtr r(PQgetResult(conn));
    if (!r) break;
    if (!described) described = std::move(r);
  }
  if (!described || PQresultStatus(described.get()) != PGRES_COMMAND_OK) {
    throw PgError(kServerLost, PQstatus(conn) == CONNECTION_BAD);
  }
  return described;
}

}  // namespace appweb::db::postgres
