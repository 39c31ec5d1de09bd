// A failure on a server connection: the message for the reply, and whether the
// connection can still be used (a broken one is closed instead of going back to the
// pool).
#pragma once

#include <string>

#include "db/DbError.h"

namespace appweb::db::postgres {

class PgError : public DbError {
 public:
  PgError(const std::string& message, bool broken) : DbError(message), broken_(broken) {}
  bool Broken() const { return broken_; }

 private:
  bool broken_;
};

}  // namespace appweb::db::postgres
