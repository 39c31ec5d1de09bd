// In-process cost of one page request of each data service: Execute on a session agent
// over the Northwind database, beside a reference measured in the same run: the same
// two statements on the raw SQLite C API, stepping every row and reading the page's
// columns as text (what any server must do at the least for these replies).
//
//   build/bench/services_page [database file] [iterations]
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "db/SessionAgent.h"
#include "services/Content.h"

namespace {

using Clock = std::chrono::steady_clock;
using appweb::services::SessionHandle;

class TNoSession : public SessionHandle {
 public:
  void MarkAccess() override {}
};

struct TCase {
  const char* name;
  const char* path;
  const char* query;
  const char* countSql;  // the reference's statements
  const char* dataSql;
  int first, size;
};

const TCase kCases[] = {
    {"customers page 1", "/rest/customers", "company=&Country=-1&page=1&rp=20",
     "SELECT COUNT(*) AS TotalCount FROM customers", "SELECT * FROM customers ORDER BY 1", 0, 20},
    {"sqlselect orders page 5", "/rest/sqlselect",
     "fldNames=&tblNames=orders&where=&orderBy=&page=5&rp=20",
     "SELECT COUNT(*) AS TotalCount FROM orders", "SELECT * FROM orders ORDER BY 1", 80, 20},
};

// The reference: prepare, count, step the whole result, read the page's columns.
std::size_t RawSqlite(sqlite3* db, const TCase& c) {
  std::size_t bytes = 0;
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, c.countSql, -1, &stmt, nullptr);
  if (sqlite3_step(stmt) == SQLITE_ROW) bytes += static_cast<std::size_t>(sqlite3_column_int(stmt, 0));
  sqlite3_finalize(stmt);
  sqlite3_prepare_v2(db, c.dataSql, -1, &stmt, nullptr);
  for (int row = 0; sqlite3_step(stmt) == SQLITE_ROW; ++row) {
    if (row < c.first || row >= c.first + c.size) continue;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      sqlite3_column_text(stmt, i);
      bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, i));
    }
  }
  sqlite3_finalize(stmt);
  return bytes;
}

template <class F>
double MicrosPerCall(int iterations, F&& f) {
  const auto start = Clock::now();
  for (int i = 0; i < iterations; ++i) f();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / iterations;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string database = argc > 1 ? argv[1] : "build/Northwind.db";
  const int iterations = argc > 2 ? std::atoi(argv[2]) : 2000;

  appweb::db::TSessionAgent agent("./", appweb::db::DbSettings{.databasePath = database});
  appweb::services::THandlers handlers;
  appweb::services::RegisterContentHandlers(handlers);
  TNoSession session;

  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot open %s\n", database.c_str());
    return 1;
  }
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> rawOwner(raw, &sqlite3_close);

  std::printf("%-26s %12s %14s %7s %9s\n", "request", "appweb us", "raw sqlite us", "ratio",
              "bytes");
  for (const TCase& c : kCases) {
    appweb::services::THttpRequest request;
    request.method = "GET";
    request.path = c.path;
    request.query = c.query;
    std::size_t replyBytes = 0;
    appweb::db::AgentScope scope(&agent);
    auto service = [&] {
      appweb::services::THttpReply reply;
      handlers.Find(request.path)->Execute(request, reply, session);
      replyBytes = reply.body.size();
    };
    std::size_t sink = 0;
    auto reference = [&] { sink += RawSqlite(raw, c); };
    MicrosPerCall(iterations / 10 + 1, service);  // warm both up
    MicrosPerCall(iterations / 10 + 1, reference);
    const double ours = MicrosPerCall(iterations, service);
    const double ref = MicrosPerCall(iterations, reference);
    std::printf("%-26s %12.1f %14.1f %7.2f %9zu%s\n", c.name, ours, ref, ours / ref, replyBytes,
                sink == 0 ? " (no rows?)" : "");
  }
  return 0;
}
