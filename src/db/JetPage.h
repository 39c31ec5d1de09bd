// The paging plan: what the dialect layer can prove, from the texts alone, about the
// data query of a page beside the count query of the same page, so that a backend
// may let the database read only the page instead of stepping the whole result.
//
// The proof is backend-neutral: it is made on the parsed Jet texts. What a backend
// does with it (SQLite appends its rowid as the tie-break and LIMIT/OFFSET to the
// compiled statement; a database server may push the count and the page into the
// server) is its own; the SQL the user wrote, and so every error message about it,
// stays as it was.
//
// Threads: pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/JetDialect.h"

namespace appweb::db {

struct PagePlan {
  // A base table of the data query's FROM list, for breaking ties of its order.
  struct KeySource {
    std::string schema;     // as written, unquoted; "" for none
    std::string table;      // as written, unquoted
    std::string qualifier;  // what its columns are qualified with in `from`, quoted
  };

  // Proven: the data query has exactly as many rows as the count query (one SELECT,
  // no DISTINCT, DISTINCTROW, TOP, LIMIT, GROUP BY, HAVING or aggregate, the same FROM
  // and WHERE as the count), and its columns and order terms are plain columns, so
  // that no row outside a page can raise an error that the whole result would raise.
  bool sameRows = false;
  // The data query in parts (SQLite's text, or the server's from PlanServerPage), when
  // it is one plain SELECT (set whenever sameRows is): "SELECT [DISTINCT] items", the
  // FROM list, the condition ("" for none) and the ORDER BY list ("" for none).
  std::string list;
  std::string from;
  std::string where;
  std::string order;
  // The ORDER BY list with every term's direction turned: with the keys turned as well,
  // a total order read from its last row.
  std::string backOrder;
  // The FROM list's tables, in order, when every item of it is a base table (a join of
  // tables included) and the columns and order terms are plain; empty otherwise. A key of each, appended to the order, makes the
  // order total, so that any plan of the database gives the same rows in the same order.
  std::vector<KeySource> keySources;
};

// Plans the page for the texts the paging protocol sends: countSql is "SELECT
// COUNT(*) AS TotalCount FROM ..." and dataSql the "SELECT ... ORDER BY ..." beside it.
// Never throws: text the layer cannot read gives the plan that proves nothing (the
// query then runs as written and reports its own error). `catalog` must be the one the
// texts are translated with when they run, so that the plan's parts are the very text
// the statement runs (a comparison's rule and a column's type come from it).
PagePlan PlanPage(std::string_view countSql, std::string_view dataSql,
                  const JetCatalog* catalog = nullptr);

// The same plan with its parts in the database server's (PostgreSQL's) text, as
// TranslateJetForServer writes them with `names` and `catalog`.
PagePlan PlanServerPage(std::string_view countSql, std::string_view dataSql,
                        const NameCatalog& names, const JetCatalog* catalog);

// The data query of a plan in its parts' text (SQLite's, or the server's), its order
// made total by `keys` (expressions naming each key source's rows, in order, such as
// "t".rowid) and, when limit >= 0, only `limit` rows from the 0-based row `offset` on.
// `backwards` turns every term of the order, keys included: a total order then gives
// its rows last first, so that `offset` counts from the end.
std::string PlannedSql(const PagePlan& plan, const std::vector<std::string>& keys,
                       long long limit = -1, long long offset = 0, bool backwards = false);

}  // namespace appweb::db
