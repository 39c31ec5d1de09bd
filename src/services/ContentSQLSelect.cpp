// The ad-hoc select: the caller's texts as the protocol's inputs.
#include "services/ContentSQLSelect.h"

#include "common/Text.h"
#include "db/DbError.h"
#include "services/UserTextPlace.h"

namespace appweb::services {

TPageInputs SQLSelectInputs(const TQueryFields& fields) {
  const std::string_view columns = fields.Values("fldNames");
  const std::string_view table = fields.Values("tblNames");
  TPageInputs in{
      .table = std::string(table),
      // Only the empty text means all columns; a text of blanks is pasted as it is.
      .columns = std::string(columns.empty() ? std::string_view("*") : columns),
      .where = std::string(fields.Values("where")),
      .orderBy = std::string(fields.Values("orderBy")),
      .title = std::string(table),
  };
  // Only the plain table name gets the footer; " orders", an alias or a join do not,
  // even when their rows are the same.
  if (common::EqualsNoCase(in.table, "orders")) in.foots = kOrdersFoots;
  return in;
}

bool TContentSQLSelect::Execute(const THttpRequest& request, THttpReply& reply,
                                SessionHandle& session) {
  TCustomContent::Execute(request, reply, session);
  const TQueryFields fields = QueryFields(request);
  const TPageInputs in = SQLSelectInputs(fields);
  try {
    AnswerPage(in, ReadPageRequest(fields), reply);
  } catch (const db::DbError& e) {
    // The same failure, its place told in the text the user typed.
    if (!e.Offset()) throw;
    throw db::DbError(LocateInUserText(e, in));
  }
  return true;
}

bool TContentSQLSelect::AnswerKept(const THttpRequest& request, THttpReply& reply) const {
  const TQueryFields fields = QueryFields(request);
  return AnswerKeptPage(SQLSelectInputs(fields), ReadPageRequest(fields), reply);
}

}  // namespace appweb::services
