// The Jet dialect layer's entry points: TranslateJet parses a query and writes it in
// SQLite's SQL; RegisterJetFunctions prepares a connection for what that text calls.
#include "db/JetDialect.h"

#include <sqlite3.h>

#include "db/DbError.h"
#include "db/JetParser.h"
#include "db/JetRuntime.h"

namespace appweb::db {
namespace {

// True when the text starts a query: SELECT, a UNION member written as TABLE t, or "(".
// Throws DbError on the forms of Jet that have no SQLite counterpart.
bool StartsQuery(std::string_view sql) {
  jet::Token first;
  try {
    jet::Lexer lexer(sql);
    first = lexer.Next();
  } catch (const DbError&) {
    return false;  // not Jet at all: the engine will say what is wrong with it
  }
  if (first.kind == jet::Tok::Op) return first.text == "(";
  if (first.kind != jet::Tok::Word) return false;
  if (jet::EqualsNoCase(first.text, "TRANSFORM")) {
    throw DbError("Crosstab queries (TRANSFORM ... PIVOT) are not supported.");
  }
  if (jet::EqualsNoCase(first.text, "PARAMETERS")) {
    throw DbError("Queries with PARAMETERS declarations are not supported: no value could be given.");
  }
  return jet::EqualsNoCase(first.text, "SELECT") || jet::EqualsNoCase(first.text, "TABLE");
}

}  // namespace

std::string TranslateJet(std::string_view jetSql) { return TranslateJet(jetSql, nullptr).sql; }

namespace {

// The result columns a parser found, as a translation reports them.
void ReportColumns(const jet::Parser& parser, JetTranslation& out) {
  bool afterStar = false;
  out.complete = true;
  for (const jet::ScopeColumn& c : parser.Columns()) {
    if (c.unexpanded) {
      afterStar = true;
      out.complete = false;
      out.tail.clear();
      continue;
    }
    (afterStar ? out.tail : out.head).push_back(ResultColumn{c.name, c.type, c.mayRaise});
  }
}

}  // namespace

JetTranslation TranslateJet(std::string_view jetSql, const JetCatalog* catalog) {
  JetTranslation out;
  // Only queries are Jet's; any other statement is handed on unchanged, for the engine
  // and the read-only guard to judge.
  if (!StartsQuery(jetSql)) {
    out.sql = std::string(jetSql);
    return out;
  }
  jet::Parser parser(jetSql, catalog);
  out.sql = parser.Statement();
  if (out.sql.size() > jet::MaxTranslationBytes(jetSql.size())) jet::TooLong();
  ReportColumns(parser, out);
  return out;
}

AccessType JetTranslation::TypeOf(int index, int count) const {
  if (index < 0 || index >= count) return AccessType::Unknown;
  const auto i = static_cast<std::size_t>(index);
  if (i < head.size()) return complete && static_cast<int>(head.size()) != count
                                  ? AccessType::Unknown
                                  : head[i].type;
  const int fromEnd = count - index;  // 1 for the last column
  if (!complete && fromEnd <= static_cast<int>(tail.size())) {
    return tail[tail.size() - static_cast<std::size_t>(fromEnd)].type;
  }
  return AccessType::Unknown;
}

JetTranslation TranslateJetForServer(std::string_view jetSql, const NameCatalog& names,
                                     const JetCatalog* catalog,
                                     std::vector<std::pair<std::string, std::string>>* labels) {
  if (labels != nullptr) labels->clear();
  if (!StartsQuery(jetSql)) {
    throw DbError(
        "The statement was refused: only queries (SELECT) can be run. The database is "
        "read-only.");
  }
  jet::ServerTarget target;
  target.catalog = &names;
  target.labels = labels;
  jet::Parser parser(jetSql, catalog, &target);
  JetTranslation out;
  out.sql = parser.Statement();
  if (out.sql.size() > jet::MaxTranslationBytes(jetSql.size())) jet::TooLong();
  ReportColumns(parser, out);
  return out;
}

void RegisterJetFunctions(sqlite3* db) {
  // A "double-quoted" word is a name in our translation; an engine that took an unknown
  // one for a text would turn a misspelt [column] into a constant instead of an error.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  jet::RegisterRuntime(db);
}

}  // namespace appweb::db
