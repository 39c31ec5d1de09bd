// Benchmark: the Jet dialect layer's cost per query, beside what SQLite takes to
// prepare the translated text, in one run. The translation runs before every statement,
// so it should cost a small share of the prepare that follows it.
//
//   jet_translate [DATABASE] [ROUNDS]   (default: build/Northwind.db, 20000)
//
// For each query it prints the mean time of TranslateJet (with the tables' types from the
// connection's catalog, as the backend translates, the catalog's reads kept), the mean time of
// sqlite3_prepare_v2 + sqlite3_finalize of its result on the database, and the ratio.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "db/JetDialect.h"
#include "db/sqlite/SqliteCatalog.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kQueries[] = {
    "SELECT DISTINCT Country+'='+Country FROM Customers WHERE Country>'' ORDER BY 1",
    "SELECT COUNT(*) AS TotalCount FROM customers WHERE  Country='Germany' AND  CompanyName "
    "LIKE '%ab''c%'",
    "SELECT * FROM customers WHERE  Country='Germany' AND  CompanyName LIKE '%ab''c%' ORDER BY 1",
    "SELECT TOP 10 o.OrderID, c.CompanyName & ' (' & c.Country & ')', Format(o.OrderDate, "
    "'dd/mm/yyyy'), IIf(o.ShippedDate Is Null, 'open', 'shipped') FROM (Orders o INNER JOIN "
    "Customers c ON o.CustomerID = c.CustomerID) INNER JOIN [Order Details] d ON d.OrderID = "
    "o.OrderID WHERE o.OrderDate Between #1/1/1997# And #12/31/1997# AND d.Quantity * "
    "d.UnitPrice > 100 ORDER BY o.OrderDate DESC",
};

double MeanMicros(Clock::duration d, int rounds) {
  return std::chrono::duration<double, std::micro>(d).count() / rounds;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "build/Northwind.db";
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20000;
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    sqlite3_close(raw);
    return 1;
  }
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
  appweb::db::RegisterJetFunctions(db.get());
  appweb::db::sqlite::SqliteCatalog catalog;
  catalog.Reset(db.get());

  std::printf("%-60s %12s %12s %8s\n", "query", "translate us", "prepare us", "ratio");
  for (const char* jet : kQueries) {
    std::size_t sink = 0;
    const auto t0 = Clock::now();
    for (int i = 0; i < rounds; ++i) sink += appweb::db::TranslateJet(jet, &catalog).sql.size();
    const auto t1 = Clock::now();
    const std::string sql = appweb::db::TranslateJet(jet, &catalog).sql;
    for (int i = 0; i < rounds; ++i) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "prepare failed: %s\n", sqlite3_errmsg(db.get()));
        return 1;
      }
      sqlite3_finalize(stmt);
    }
    const auto t2 = Clock::now();
    const double translate = MeanMicros(t1 - t0, rounds), prepare = MeanMicros(t2 - t1, rounds);
    std::printf("%-60.60s %12.2f %12.2f %8.2f\n", jet, translate, prepare, translate / prepare);
    if (sink == 0) return 1;  // keeps the loop from being optimised away
  }
  return 0;
}
