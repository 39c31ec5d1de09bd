// TContentSQLSelect: "/rest/sqlselect", pages of any row source with a column list, a
// condition and an order that the caller writes. The caller's texts are pasted into
// the SQL unchanged: running the caller's SELECT is this service's job. What keeps it
// safe is the session's connection (read-only, one statement per text, a time limit),
// not a check here.
//
// Threads: one shared instance; Execute keeps no state and runs on any worker.
#pragma once

#include <string_view>

#include "services/Content.h"
#include "services/Paging.h"
#include "services/Params.h"

namespace appweb::services {

// The footer row of the table "orders": eight strings, the two blanks in the second
// ordinary blanks. The grid fills in "count" and "sum" itself.
inline constexpr std::string_view kOrdersFoots =
    "[\"\u5408\u8ba1\",\"\u5171 count \u884c\",\"\",\"\",\"\",\"\",\"\",\"sum\"]";
// 39 characters: four of them take three bytes each in UTF-8.
static_assert(kOrdersFoots.size() == 47);

class TContentSQLSelect : public TCustomContent {
 public:
  bool Execute(const THttpRequest& request, THttpReply& reply, SessionHandle& session) override;
  bool AnswerKept(const THttpRequest& request, THttpReply& reply) const override;
  bool RunsAdhocStatements(const THttpRequest&) const override { return true; }
};

// The service's inputs for the request's "fldNames", "tblNames", "where" and "orderBy".
TPageInputs SQLSelectInputs(const TQueryFields& fields);

}  // namespace appweb::services
