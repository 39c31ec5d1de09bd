// The paging plan: see JetPage.h. The shapes come from the parser itself, so the
// decision sees the clauses as the translation does: a GROUP BY inside the WHERE text,
// a UNION after it or an aggregate in the order all show as what they are.
#include "db/JetPage.h"

#include "db/DbError.h"
#include "db/JetLexer.h"
#include "db/JetParser.h"

namespace appweb::db {

namespace {

// The text CountSQL starts with; what follows it is the row source and the condition.
constexpr std::string_view kCountPrefix = "SELECT COUNT(*) AS TotalCount FROM ";

// Parses a text's outermost query; false when it is not one query the layer reads.
bool ShapeOf(std::string_view sql, const JetCatalog* catalog, const jet::ServerTarget* server,
             jet::QueryShape& shape) {
  try {
    jet::Lexer lexer(sql);
    const jet::Token first = lexer.Next();
    if (first.kind != jet::Tok::Word || !jet::EqualsNoCase(first.text, "SELECT")) return false;
    jet::Parser parser(sql, catalog, server);
    parser.Statement(&shape);
    // A text with more after its first statement is refused when it is prepared.
    return !shape.more;
  } catch (const DbError&) {
    return false;
  }
}

bool OneSimpleSelect(const jet::QueryShape& s) {
  return s.members == 1 && !s.list.empty() && !s.distinct && !s.top && !s.grouped &&
         !s.having && !s.limit;
}

PagePlan Plan(std::string_view countSql, std::string_view dataSql, const JetCatalog* catalog,
              const jet::ServerTarget* server) {
  PagePlan plan;
  jet::QueryShape data;
  if (!ShapeOf(dataSql, catalog, server, data) || !OneSimpleSelect(data)) return plan;
  // Ties are broken only in a plain SELECT of tables: its rows are the tables' rows,
  // each named by its tables' keys.
  if (!data.onlyTables || !data.plainItems || !data.plainOrder) data.sources.clear();
  plan.list = data.list;
  plan.from = data.from;
  plan.where = data.where;
  plan.order = data.order;
  plan.backOrder = data.backOrder;
  for (jet::QueryShape::Source& s : data.sources) {
    plan.keySources.push_back({std::move(s.schema), std::move(s.table), std::move(s.qualifier)});
  }

  jet::QueryShape count;
  if (countSql.substr(0, kCountPrefix.size()) != kCountPrefix) return plan;
  if (!ShapeOf(countSql, catalog, server, count) || !OneSimpleSelect(count) || !count.order.empty()) return plan;
  plan.sameRows = data.plainItems && data.plainOrder && count.from == data.from &&
                  count.where == data.where;
  return plan;
}

}  // namespace

PagePlan PlanPage(std::string_view countSql, std::string_view dataSql,
                  const JetCatalog* catalog) {
  return Plan(countSql, dataSql, catalog, nullptr);
}

PagePlan PlanServerPage(std::string_view countSql, std::string_view dataSql,
                        const NameCatalog& names, const JetCatalog* catalog) {
  jet::ServerTarget server;
  server.catalog = &names;
  return Plan(countSql, dataSql, catalog, &server);
}

std::string PlannedSql(const PagePlan& plan, const std::vector<std::string>& keys,
                       long long limit, long long offset, bool backwards) {
  std::string sql = plan.list;
  if (!plan.from.empty()) sql += " FROM " + plan.from;
  if (!plan.where.empty()) sql += " WHERE " + plan.where;
  std::string order = backwards ? plan.backOrder : plan.order;
  for (const std::string& key : keys) {
    if (!order.empty()) order += ", ";
    order += key;
    if (backwards) order += " DESC";
  }
  if (!order.empty()) sql += " ORDER BY " + order;
  if (limit >= 0) sql += " LIMIT " + std::to_string(limit) + " OFFSET " + std::to_string(offset);
  return sql;
}

}  // namespace appweb::db
