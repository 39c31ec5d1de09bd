// The schema service: the catalog as JSON, and a table's exact row count on request.
#include "services/ContentSchema.h"

#include "common/Text.h"
#include "db/DbError.h"
#include "db/SessionAgent.h"
#include "services/Paging.h"
#include "services/Params.h"

namespace appweb::services {

namespace {

JsonValue ObjectToJSON(const db::CatalogObject& object) {
  JsonValue o = JsonValue::Object();
  o.Add("name", JsonValue::String(object.name));
  if (object.estimatedRows >= 0) {
    o.Add("rows", JsonValue::Int64(object.estimatedRows));
    o.Add("rowsKind", JsonValue::String("estimate"));
  }
  JsonValue columns = JsonValue::Array();
  for (const db::CatalogColumn& c : object.columns) {
    JsonValue column = JsonValue::Object();
    column.Add("name", JsonValue::String(c.name));
    column.Add("type", JsonValue::String(std::string(db::AccessTypeName(c.type))));
    if (c.size > 0) column.Add("size", JsonValue::Int32(c.size));
    column.Add("nullable", JsonValue::Bool(c.nullable));
    columns.Append(std::move(column));
  }
  o.Add("columns", std::move(columns));
  return o;
}

}  // namespace

JsonValue SchemaToJSON(const std::vector<db::CatalogObject>& catalog) {
  JsonValue tables = JsonValue::Array();
  JsonValue queries = JsonValue::Array();
  JsonValue refused = JsonValue::Array();
  for (const db::CatalogObject& object : catalog) {
    if (!object.refusal.empty()) {
      // What the user would look for and cannot have here, and why.
      JsonValue o = JsonValue::Object();
      o.Add("name", JsonValue::String(object.name));
      o.Add("kind", JsonValue::String(object.kind == db::CatalogKind::Table ? "table" : "query"));
      o.Add("reason", JsonValue::String(object.refusal));
      refused.Append(std::move(o));
      continue;
    }
    (object.kind == db::CatalogKind::Table ? tables : queries).Append(ObjectToJSON(object));
  }
  JsonValue schema = JsonValue::Object();
  schema.Add("tables", std::move(tables));
  schema.Add("queries", std::move(queries));
  schema.Add("refused", std::move(refused));
  return schema;
}

std::string SchemaCountSQL(const std::vector<db::CatalogObject>& catalog, std::string_view name,
                           std::string& foundName) {
  for (const db::CatalogObject& object : catalog) {
    if (!common::EqualsNoCase(object.name, name)) continue;
    if (!object.refusal.empty()) throw db::DbError(db::RefusalMessage(object.kind, object.name, object.refusal));
    // Jet's brackets have no escape: a name holding one cannot be written in them.
    if (object.name.find_first_of("[]") != std::string::npos) break;
    foundName = object.name;
    return "SELECT COUNT(*) AS TotalCount FROM [" + object.name + "]";
  }
  throw db::DbError("There is no table or query named '" + std::string(name) + "'.");
}

bool TContentSchema::Execute(const THttpRequest& request, THttpReply& reply,
                             SessionHandle& session) {
  TCustomContent::Execute(request, reply, session);
  const TQueryFields fields = QueryFields(request);
  db::TSessionAgent& agent = db::CurrentAgent();
  const std::vector<db::CatalogObject> catalog = agent.Catalog();
  JsonValue answer;
  if (const std::string_view name = fields.Values("count"); !name.empty()) {
    // Only a name the catalog lists is counted, and it goes into the SQL in brackets:
    // the text of the request never becomes SQL of its own.
    std::string found;
    const std::string sql = SchemaCountSQL(catalog, name, found);
    db::TQueryLease<> count(agent, sql);
    count->Open();
    answer = JsonValue::Object();
    answer.Add("name", JsonValue::String(found));
    answer.Add("rows", JsonValue::Int64(count->FieldByName("TotalCount").AsInteger()));
    answer.Add("rowsKind", JsonValue::String("exact"));
    count->Close();
  } else {
    answer = SchemaToJSON(catalog);
  }
  WritePageReply(answer, reply);
  return true;
}

}  // namespace appweb::services
