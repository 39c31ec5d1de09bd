// TContentSchema: "/rest/schema", what the database holds, for the page's schema
// panel and for the grid's formatting by Access type. Read-only and inside the session,
// on the session's own connection, answered by the backend's catalog.
//
//   GET /rest/schema               the tables and saved queries with their columns
//   GET /rest/schema?count=Orders  the exact row count of one table or query of the
//                                  catalog (the panel asks for it when the engine keeps
//                                  no estimate)
//
// Threads: one shared instance; Execute keeps no state and runs on any worker.
#pragma once

#include <vector>

#include "db/Catalog.h"
#include "services/Content.h"
#include "services/Json.h"

namespace appweb::services {

class TContentSchema : public TCustomContent {
 public:
  bool Execute(const THttpRequest& request, THttpReply& reply,
               SessionHandle& session) override;
};

// {"tables":[...],"queries":[...]}: each object {"name", "rows" (with "rowsKind"
// "estimate") when the engine keeps an estimate, "columns":[{"name","type","size"
// (Text and Binary only),"nullable"}]}.
JsonValue SchemaToJSON(const std::vector<db::CatalogObject>& catalog);

// The count SQL for an object of the catalog, its name in brackets. Throws DbError when
// no table or query of the catalog has the name (compared without regard to case), or
// when the name cannot stand in brackets.
std::string SchemaCountSQL(const std::vector<db::CatalogObject>& catalog, std::string_view name,
                           std::string& foundName);

}  // namespace appweb::services
