// The server's catalog: see PgCatalog.h.
#include "db/postgres/PgCatalog.h"

#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>

#include "common/Text.h"
#include "db/SavedQueries.h"
#include "db/postgres/PgConnection.h"
#include "db/postgres/PgError.h"
#include "db/postgres/PgExec.h"

namespace appweb::db::postgres {

namespace {

// numeric(p,s) as Access would hold it: numeric(19,4) is how Currency is kept.
AccessType NumericType(int typmod) {
  if (typmod < 4) return AccessType::Decimal;
  const int precision = ((typmod - 4) >> 16) & 0xffff;
  const int scale = (typmod - 4) & 0xffff;
  return precision == 19 && scale == 4 ? AccessType::Currency : AccessType::Decimal;
}

}  // namespace

// One row per column (a relation without columns gives one row of nulls), in the
// relation's column order. A column of a domain is read as the domain's base type; a
// text domain's length is its CHECK (char_length(VALUE) <= n), as the Northwind script
// writes Text(n), and a view's column that reads a table's keeps its domain.
const char* const kColumnsQuery =
    "SELECT c.relname, c.relkind, c.reltuples::int8, a.attname, coalesce(b.typname, t.typname),"
    " CASE WHEN b.oid IS NULL THEN a.atttypmod ELSE t.typtypmod END,"
    " a.attnotnull, a.attidentity <> '',"
    " (SELECT substring(pg_catalog.pg_get_constraintdef(k.oid)"
    "                   FROM 'char_length\\(.*\\) <= ([0-9]+)\\)+$')"
    "    FROM pg_catalog.pg_constraint k"
    "   WHERE k.contypid = t.oid AND k.contype = 'c' ORDER BY k.oid LIMIT 1)"
    " FROM pg_catalog.pg_class c"
    " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
    " LEFT JOIN pg_catalog.pg_attribute a"
    "   ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped"
    " LEFT JOIN pg_catalog.pg_type t ON t.oid = a.atttypid"
    " LEFT JOIN pg_catalog.pg_type b ON b.oid = t.typbasetype AND t.typtype = 'd'"
    " WHERE c.relkind IN ('r', 'v', 'm', 'p', 'f')"
    "   AND n.nspname = ANY (pg_catalog.current_schemas(false))"
    "   AND n.nspname NOT IN ('pg_catalog', 'information_schema')"
    " ORDER BY c.oid, a.attnum";
// One row per column of a table's primary key, in the key's order.
const char* const kKeysQuery =
    "SELECT c.relname, a.attname"
    " FROM pg_catalog.pg_index i"
    " JOIN pg_catalog.pg_class c ON c.oid = i.indrelid"
    " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
    " CROSS JOIN LATERAL unnest(i.indkey) WITH ORDINALITY AS k(attnum, position)"
    " JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum = k.attnum"
    " WHERE i.indisprimary"
    "   AND n.nspname = ANY (pg_catalog.current_schemas(false))"
    "   AND n.nspname NOT IN ('pg_catalog', 'information_schema')"
    " ORDER BY c.oid, k.position";
const char* const kCitextQuery =
    "SELECT coalesce((SELECT oid FROM pg_catalog.pg_type WHERE typname = 'citext' LIMIT 1), 0)";
const char* const kRefusalsQuery =
    "SELECT name, kind, refusal FROM appweb_saved_queries WHERE refusal IS NOT NULL";


AccessType AccessTypeOfServerType(std::string_view typeName, int typmod, bool identity,
                                  int textLimit, int& size) {
  size = 0;
  if (typeName == "int2") return AccessType::Integer;
  if (typeName == "int4") return identity ? AccessType::AutoNumber : AccessType::LongInteger;
  if (typeName == "int8") return AccessType::LargeNumber;
  if (typeName == "float4") return AccessType::Single;
  if (typeName == "float8") return AccessType::Double;
  if (typeName == "numeric") return NumericType(typmod);
  if (typeName == "money") return AccessType::Currency;
  if (typeName == "bool") return AccessType::YesNo;
  if (typeName == "date" || typeName == "timestamp" || typeName == "timestamptz" ||
      typeName == "time" || typeName == "timetz") {
    return AccessType::DateTime;
  }
  if (typeName == "varchar" || typeName == "bpchar") {
    // typmod is the length plus 4; -1 for an unbounded varchar, a Memo.
    if (typmod < 4) return AccessType::Memo;
    size = typmod - 4;
    return AccessType::Text;
  }
  if (typeName == "citext") {
    if (textLimit <= 0) return AccessType::Memo;
    size = textLimit;
    return AccessType::Text;
  }
  if (typeName == "text" || typeName == "json" || typeName == "jsonb" || typeName == "xml") {
    return AccessType::Memo;
  }
  if (typeName == "bytea") return AccessType::OleObject;
  if (typeName == "uuid") return AccessType::ReplicationId;
  return AccessType::Unknown;
}

ServerCatalog::ServerCatalog(const PGresult* rows, const PGresult* citext, const PGresult* keys) {
  if (PQntuples(citext) == 1) {
    names_.citextOid = static_cast<std::uint32_t>(std::strtoul(PQgetvalue(citext, 0, 0), nullptr, 10));
  }
  for (int row = 0; row < PQntuples(rows); ++row) {
    const auto text = [&](int column) { return std::string(PQgetvalue(rows, row, column)); };
    const auto isTrue = [&](int column) { return text(column) == "t"; };
    if (IsOwnObject(text(0))) {  // our list of saved queries, not the user's
      hasRefusals_ = hasRefusals_ || text(0) == kSavedQueriesView;
      continue;
    }
    if (objects_.empty() || objects_.back().name != text(0)) {
      CatalogObject object;
      object.name = text(0);
      object.kind = text(1) == "v" || text(1) == "m" ? CatalogKind::Query : CatalogKind::Table;
      // -1: never analysed (or vacuumed) yet.
      const long long estimate = std::strtoll(text(2).c_str(), nullptr, 10);
      object.estimatedRows = object.kind == CatalogKind::Table && estimate >= 0 ? estimate : -1;
      objects_.push_back(std::move(object));
    }
    if (PQgetisnull(rows, row, 3) != 0) continue;
    CatalogColumn column;
    column.name = text(3);
    const std::string type = text(4);
    const int limit = PQgetisnull(rows, row, 8) != 0 ? 0 : std::atoi(PQgetvalue(rows, row, 8));
    column.type = AccessTypeOfServerType(type, std::atoi(PQgetvalue(rows, row, 5)), isTrue(7),
                                         limit, column.size);
    column.noCase = type == "citext";  // compares without regard to case
    column.nullable = !isTrue(6);
    objects_.back().columns.push_back(std::move(column));
  }
  SortCatalog(objects_);
  std::unordered_map<std::string, int> spellings;  // lower-case name -> relations of it
  for (const CatalogObject& object : objects_) ++spellings[common::LowerCaseAscii(object.name)];
  for (int row = 0; keys != nullptr && row < PQntuples(keys); ++row) {
    // A name that two relations share (in two schemas of the path, or two spellings)
    // gets no key: which of them a query reads is the server's choice.
    std::string name = common::LowerCaseAscii(PQgetvalue(keys, row, 0));
    if (spellings[name] != 1) continue;
    keys_[std::move(name)].emplace_back(PQgetvalue(keys, row, 1));
  }
  for (std::size_t i = 0; i < objects_.size(); ++i) {
    const CatalogObject& object = objects_[i];
    byName_.emplace(common::LowerCaseAscii(object.name), i);
    names_.tables.emplace(common::LowerCaseAscii(object.name), object.name);
    for (const CatalogColumn& c : object.columns) {
      // What "+" and the comparisons need to know of a column of that name; Unknown
      // where columns of the name differ in kind.
      NameCatalog::Kind kind = NameCatalog::Kind::Unknown;
      if (IsTextType(c.type)) kind = NameCatalog::Kind::Text;
      else if (c.type == AccessType::YesNo) kind = NameCatalog::Kind::Bool;
      else if (IsNumericType(c.type)) kind = NameCatalog::Kind::Number;
      else if (c.type == AccessType::DateTime) kind = NameCatalog::Kind::Date;
      auto [it, added] = names_.columns.emplace(common::LowerCaseAscii(c.name),
                                                NameCatalog::Column{c.name, kind});
      if (!added && it->second.kind != kind) it->second.kind = NameCatalog::Kind::Unknown;
    }
  }
}

void ServerCatalog::AddRefusals(const PGresult* refusals) {
  // After the row sources, whose places byName_ keeps, in an order of their own.
  std::vector<CatalogObject> refused;
  for (int row = 0; row < PQntuples(refusals); ++row) {
    CatalogObject object;
    object.name = PQgetvalue(refusals, row, 0);
    object.kind = std::string_view(PQgetvalue(refusals, row, 1)) == "table" ? CatalogKind::Table
                                                                             : CatalogKind::Query;
    object.refusal = PQgetvalue(refusals, row, 2);
    const std::string key = common::LowerCaseAscii(object.name);
    // A name the database does have (a table made since) is not refused.
    if (names_.tables.count(key) != 0) continue;
    names_.refused.emplace(key, RefusalMessage(object.kind, object.name, object.refusal));
    // Access's hidden queries of forms are not listed, as on the embedded database.
    if (object.name.rfind('~', 0) != 0) refused.push_back(std::move(object));
  }
  SortCatalog(refused);
  std::move(refused.begin(), refused.end(), std::back_inserter(objects_));
}

const std::vector<CatalogColumn>* ServerCatalog::Columns(std::string_view table) const {
  const auto it = byName_.find(common::LowerCaseAscii(table));
  return it == byName_.end() ? nullptr : &objects_[it->second].columns;
}

const std::vector<std::string>* ServerCatalog::PrimaryKey(std::string_view table) const {
  const auto it = keys_.find(common::LowerCaseAscii(table));
  return it == keys_.end() ? nullptr : &it->second;
}

std::vector<CatalogObject> ReadCatalog(PgConnection& connection) {
  const ExecLimits limits = connection.LimitsFromNow();
  std::vector<std::string> steps = connection.BeginStatements();
  const std::size_t at = steps.size();
  steps.insert(steps.end(), {kColumnsQuery, kCitextQuery, "COMMIT", kResetState});
  std::vector<ResultPtr> results;
  {
    PgPool::Lease lease = connection.Borrow(false);
    try {
      results = ExecPipeline(lease.Get(), steps, limits);
      lease.MarkClean();
    } catch (const PgError& e) {
      if (e.Broken()) {
        lease.MarkBroken();
        connection.SetConnected(false);
      }
      throw;
    }
  }
  // After the statements that begin the transaction: the columns, then the citext type.
  ServerCatalog catalog(results.at(at).get(), results.at(at + 1).get());
  if (catalog.HasRefusals()) {
    std::vector<std::string> read = connection.BeginStatements();
    read.insert(read.end(), {kRefusalsQuery, "COMMIT", kResetState});
    PgPool::Lease lease = connection.Borrow(false);
    try {
      const auto refusals = ExecPipeline(lease.Get(), read, limits);
      lease.MarkClean();
      catalog.AddRefusals(refusals.at(at).get());
    } catch (const PgError& e) {
      if (e.Broken()) {
        lease.MarkBroken();
        connection.SetConnected(false);
      }
      throw;
    }
  }
  return catalog.Objects();
}

}  // namespace appweb::db::postgres
