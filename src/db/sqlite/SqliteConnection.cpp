// Placeholder until the SQLite backend lands.
#include "db/Connection.h"
#include "db/DbError.h"

namespace appweb::db {
std::unique_ptr<Connection> MakeSqliteConnection(std::string, const DbSettings&) {
  throw DbError("the SQLite backend is not built yet");
}
}  // namespace appweb::db
