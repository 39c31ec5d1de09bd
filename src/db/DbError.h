// The one exception type of the database layer: a connection that cannot be opened,
// SQL the engine rejects, a statement refused by the read-only guard, a query stopped
// by its time limit, a field index or name that does not exist. Its message is what
// the user reads on the error page, so it says plainly what went wrong.
#pragma once

#include <stdexcept>
#include <string>

namespace appweb::db {

class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace appweb::db
