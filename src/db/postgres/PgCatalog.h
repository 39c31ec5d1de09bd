// The server backend's catalog: the tables and views of the schemas on the search path,
// their columns with the Access type each server type stands for, and the planner's row
// estimate of a table. One reading serves the schema service and, kept by the pool from
// its newest connection, the dialect layer: the names it resolves (with the server's
// spelling) and the column types it gives its expressions.
//
// Threads: a ServerCatalog is built once, then read-only and shared by every
// connection; the functions are used by the thread that uses the connection.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/Catalog.h"
#include "db/JetDialect.h"
#include "db/NameCatalog.h"

namespace appweb::db::postgres {

class PgConnection;

// The statements that read the catalog: the columns, the oid of the citext type (0
// when the server has none) and the tables' primary keys.
extern const char* const kColumnsQuery;
extern const char* const kCitextQuery;
// The statement that reads the saved queries that are no views, with why, from the
// table appweb_saved_queries (name, kind, jet, refusal) that our Northwind script
// makes; run only where the columns show the table (ServerCatalog::HasRefusals).
extern const char* const kRefusalsQuery;
extern const char* const kKeysQuery;

// The Access type of a column of the server type `typeName` (pg_type.typname) with its
// type modifier (pg_attribute.atttypmod); identity: an identity column (AutoNumber).
// `size` receives n of varchar(n), char(n) and of a citext domain whose length a
// CHECK (char_length(VALUE) <= n) bounds (textLimit, 0 for none), else 0.
AccessType AccessTypeOfServerType(std::string_view typeName, int typmod, bool identity,
                                  int textLimit, int& size);

class ServerCatalog final : public JetCatalog {
 public:
  // From the results of kColumnsQuery, kCitextQuery and kKeysQuery (null: no keys).
  ServerCatalog(const PGresult* columns, const PGresult* citext, const PGresult* keys = nullptr);

  // The tables, then the views, each group by name without regard to case; then the
  // refused saved queries (CatalogObject::refusal) once AddRefusals has read them.
  const std::vector<CatalogObject>& Objects() const { return objects_; }
  const NameCatalog& Names() const { return names_; }
  const std::vector<CatalogColumn>* Columns(std::string_view table) const override;
  // The columns of the primary key of the table of that name (any case), with the
  // server's spelling, in the key's order; null when it has none.
  const std::vector<std::string>* PrimaryKey(std::string_view table) const;

  // The database holds our list of saved queries (kRefusalsQuery reads it).
  bool HasRefusals() const { return hasRefusals_; }
  // From the result of kRefusalsQuery: each refused query is listed, and a statement
  // that names it fails with its reason.
  void AddRefusals(const PGresult* refusals);

 private:
  bool hasRefusals_ = false;
  std::vector<CatalogObject> objects_;
  NameCatalog names_;
  std::unordered_map<std::string, std::size_t> byName_;  // lower-case name -> objects_ index
  std::unordered_map<std::string, std::vector<std::string>> keys_;  // lower-case name -> key
};

// Reads the catalog on a pooled connection, in a read-only transaction under the query
// time limit. Throws DbError (DbBusy when no connection comes in time).
std::vector<CatalogObject> ReadCatalog(PgConnection& connection);

}  // namespace appweb::db::postgres
