// Owning handles for libpq's C objects: a connection, a result and a cancel request,
// each in a std::unique_ptr whose deleter frees it.
#pragma once

#include <libpq-fe.h>

#include <memory>

namespace appweb::db::postgres {

struct FinishConnection {
  void operator()(PGconn* conn) const { PQfinish(conn); }
};
struct ClearResult {
  void operator()(PGresult* result) const { PQclear(result); }
};
struct FreeCancel {
  void operator()(PGcancel* cancel) const { PQfreeCancel(cancel); }
};

using ConnPtr = std::unique_ptr<PGconn, FinishConnection>;
using ResultPtr = std::unique_ptr<PGresult, ClearResult>;
using CancelPtr = std::unique_ptr<PGcancel, FreeCancel>;

}  // namespace appweb::db::postgres
