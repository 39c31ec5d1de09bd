// Rebuilds the Jet SQL text of a saved query from its rows in MSysQueries, as Access
// writes it in its SQL view: PARAMETERS, SELECT with its predicates (DISTINCT,
// DISTINCTROW, TOP n [PERCENT]), the columns, FROM with Jet's nested joins, WHERE,
// GROUP BY, HAVING, ORDER BY, WITH OWNERACCESS OPTION; UNION, TRANSFORM ... PIVOT and
// the action queries. Each clause starts a line; the text ends with ";".
//
// Threads: pure functions, safe from any thread.
#pragma once

#include <string>

#include "db/mdb/AccessReader.h"

namespace appweb::db::mdb {

std::string RebuildJetText(const QueryDefinition& query);

}  // namespace appweb::db::mdb
