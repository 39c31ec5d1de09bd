// Fuzz target: the Jet dialect layer. TranslateJet reads any text a user can type into
// the ad-hoc select (its column list, table, WHERE and ORDER BY pasted into a SELECT);
// it may refuse a text with DbError, never crash. It translates with the tables' types
// (the catalog of a small in-memory database), so that the typing and the coercion
// matrix are fuzzed too. What it gives must then be text the engine can at least be
// asked to prepare, against that database with the dialect's functions registered,
// where an engine error is fine too.
// The same text is also written for a database server, against a small catalog of its
// names: refusing is fine, crashing or never finishing (a Format pattern read in a
// loop) is not.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/DbError.h"
#include "db/JetDialect.h"
#include "db/NameCatalog.h"
#include "db/sqlite/SqliteCatalog.h"

namespace {

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

sqlite3* Engine() {
  static const std::unique_ptr<sqlite3, CloseDb> db = [] {
    sqlite3* raw = nullptr;
    sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_exec(raw,
                 "CREATE TABLE orders(OrderID INTEGER, CustomerID TEXT, OrderDate DATETIME,"
                 " Freight MONEY); CREATE TABLE customers(CustomerID TEXT, CompanyName TEXT,"
                 " Country TEXT COLLATE NOCASE, Discount SINGLE, Active BIT);",
                 nullptr, nullptr, nullptr);
    appweb::db::RegisterJetFunctions(raw);
    return std::unique_ptr<sqlite3, CloseDb>(raw);
  }();
  return db.get();
}

const appweb::db::NameCatalog& Catalog() {
  static const appweb::db::NameCatalog catalog = [] {
    using Kind = appweb::db::NameCatalog::Kind;
    appweb::db::NameCatalog c;
    c.tables = {{"orders", "Orders"}, {"customers", "Customers"}, {"order details", "Order Details"}};
    c.columns = {{"orderid", {"OrderID", Kind::Number}},   {"customerid", {"CustomerID", Kind::Text}},
                 {"orderdate", {"OrderDate", Kind::Date}}, {"freight", {"Freight", Kind::Number}},
                 {"companyname", {"CompanyName", Kind::Text}}, {"discontinued", {"Discontinued", Kind::Bool}}};
    c.citextOid = 16384;
    return c;
  }();
  return catalog;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static appweb::db::sqlite::SqliteCatalog catalog = [] {
    appweb::db::sqlite::SqliteCatalog c;
    c.Reset(Engine());
    return c;
  }();
  try {
    std::vector<std::pair<std::string, std::string>> labels;
    appweb::db::TranslateJetForServer(text, Catalog(), &catalog, &labels);
  } catch (const appweb::db::DbError&) {
  }
  std::string sql;
  try {
    sql = appweb::db::TranslateJet(text, &catalog).sql;
  } catch (const appweb::db::DbError&) {
    return 0;
  }
  // Prepared only, never stepped: a translation that runs long is the time limit's
  // business, not this target's.
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(Engine(), sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
  sqlite3_finalize(stmt);
  return 0;
}
