// The one exception type of the database layer: a connection that cannot be opened,
// SQL the engine rejects, a statement refused by the read-only guard, a query stopped
// by its time limit, a field index or name that does not exist. Its message is what
// the user reads on the error page, so it says plainly what went wrong; what it may
// reveal follows common/DetailedError.h (a file by its base name, a server by its host
// name at most), and the full text, for the log, is its detail.
//
// A syntax error found by the dialect layer also knows where it was found: the SQL
// text it read and the byte offset in it (its message says "position <offset + 1>"),
// so that a service which built the text from the user's pieces can say where in the
// user's own text the fault lies.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/DetailedError.h"
#include "common/Retryable.h"

namespace appweb::db {

class DbError : public common::DetailedError {
 public:
  using common::DetailedError::DetailedError;
  DbError(const std::string& message, std::string_view sql, std::size_t offset)
      : common::DetailedError(message),
        sql_(std::make_shared<const std::string>(sql)),
        offset_(offset) {}

  // The SQL text a syntax error was found in, and the byte offset of the fault in it
  // (the text's size for "at the end"); "" and nullopt for any other error.
  std::string_view Sql() const { return sql_ ? std::string_view(*sql_) : std::string_view(); }
  std::optional<std::size_t> Offset() const {
    return sql_ ? std::optional<std::size_t>(offset_) : std::nullopt;
  }

 private:
  // Shared, so that copying the exception cannot throw.
  std::shared_ptr<const std::string> sql_;
  std::size_t offset_ = 0;
};

using common::FileBaseName;

// Every connection to the database server is in use and none came free within the
// wait: nothing is wrong with the request, it may be sent again (the host answers 503).
class DbBusy : public DbError, public common::Retryable {
 public:
  using DbError::DbError;
};

// The words of a statement stopped because it needed more temporary disk (sorts,
// grouping) than one session may hold, limitBytes.
inline std::string TempSpaceMessage(long long limitBytes) {
  return "The query was stopped: it needed more than " + std::to_string(limitBytes >> 20) +
         " MiB of temporary disk space (for sorting or grouping), the most one query may use.";
}

// The words of a statement stopped by the query time limit.
inline std::string TimeLimitMessage(int limitMs) {
  return "The query was stopped after its time limit of " + std::to_string(limitMs) + " ms.";
}

}  // namespace appweb::db
