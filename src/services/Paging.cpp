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

namespace {

// What a page's text depends on, each part preceded by its length so that no two
// different inputs give the same key; "P" keeps it apart from the keys of queries.
std::string PageKey(const TPageInputs& in, TPageRequest request) {
  std::string key = "P";
  for (const std::string* part : {&in.table, &in.columns, &in.where, &in.orderBy, &in.title, &in.foots}) {
    key += std::to_string(part->size());
    key += ':';
    key += *part;
  }
  key += std::to_string(request.page);
  key += ',';
  key += std::to_string(request.size);
  return key;
}

// The kept reply for key at version, when there is one.
bool ReplyKept(db::ResultCache& results, const std::string& key, db::DataVersion version,
               THttpReply& reply) {
  const auto kept = results.Find(key, version);
  if (!kept) return false;
  reply.contentType = std::string(kJsonContentType);
  reply.body = kept->rows;
  return true;
}

}  // namespace

bool AnswerKeptPage(const TPageInputs& in, TPageRequest request, THttpReply& reply) {
  db::ResultCache* results = db::CurrentAgent().Results();
  if (results == nullptr) return false;
  const db::DataVersion version = results->VersionIfQuick();
  return version != 0 && ReplyKept(*results, PageKey(in, request), version, reply);
}

void AnswerPage(const TPageInputs& in, TPageRequest request, THttpReply& reply) {
  db::TSessionAgent& agent = db::CurrentAgent();
  db::ResultCache* results = agent.Results();
  const db::DataVersion version = results != nullptr ? results->Version() : 0;
  std::string key;
  if (version != 0) {
    key = PageKey(in, request);
    if (ReplyKept(*results, key, version, reply)) return;
  }
  db::DataVersion readAt = 0;
  const JsonValue pageObject = BuildPage(agent, in, request, &readAt);
  WritePageReply(pageObject, reply);
  if (version != 0 && readAt == version) {
    db::ResultFacts facts;
    facts.rows = reply.body;
    results->StoreReply(key, version, std::move(facts));
  }
}

}  // namespace appweb::services
