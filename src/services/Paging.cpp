// The protocol's SQL texts, the empty page and the reply's tail.
#include "services/Paging.h"

#include "db/SessionAgent.h"
#include "services/StrUtils.h"

namespace appweb::services {

TPageRequest ReadPageRequest(const TQueryFields& fields) {
  TPageRequest r;
  r.page = StrToIntDef(fields.Values("page"), 1);
  r.size = StrToIntDef(fields.Values("rp"), 20);
  return r;
}

std::string CountSQL(const TPageInputs& in) {
  std::string sql = "SELECT COUNT(*) AS TotalCount FROM ";
  sql += in.table;
  if (!in.where.empty()) {
    sql += " WHERE ";
    sql += in.where;
  }
  return sql;
}

std::string DataSQL(const TPageInputs& in) {
  std::string sql = "SELECT ";
  sql += in.columns;
  sql += " FROM ";
  sql += in.table;
  if (!in.where.empty()) {
    sql += " WHERE ";
    sql += in.where;
  }
  sql += " ORDER BY ";
  sql += in.orderBy.empty() ? std::string_view("1") : std::string_view(in.orderBy);
  return sql;
}

JsonValue EmptyPage() {
  JsonValue page = JsonValue::Object();
  page.Add("rowCount", JsonValue::Int32(0));
  page.Add("rows", JsonValue::Array());
  return page;
}

void AddPageTail(JsonValue& pageObject, const std::string& title, std::int64_t total,
                 std::int32_t page) {
  pageObject.Add("title", JsonValue::String(title));
  pageObject.Add("total", JsonValue::Int64(total));
  pageObject.Add("page", JsonValue::Int32(page));
}

void WritePageReply(const JsonValue& pageObject, THttpReply& reply) {
  reply.contentType = std::string(kJsonContentType);
  // The text goes straight into the body: what WriteString would append, without
  // building it twice.
  pageObject.WriteTo(reply.body);
}

void AnswerPage(const TPageInputs& in, TPageRequest request, THttpReply& reply) {
  const JsonValue pageObject = BuildPage(db::CurrentAgent(), in, request);
  WritePageReply(pageObject, reply);
}

}  // namespace appweb::services
