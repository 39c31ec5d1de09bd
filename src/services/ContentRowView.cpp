// The row view: one row read again through the data query of the service it came from.
#include "services/ContentRowView.h"

#include <stdexcept>

#include "common/Text.h"
#include "db/DbError.h"
#include "db/SessionAgent.h"
#include "services/ContentCustomers.h"
#include "services/ContentSQLSelect.h"
#include "services/OleObject.h"
#include "services/QueryPage.h"
#include "services/StrUtils.h"

namespace appweb::services {

namespace {

constexpr std::string_view kBinaryType = "application/octet-stream";
constexpr std::string_view kTextType = "text/plain; charset=utf-8";

bool IsBinary(db::FieldClass c) {
  return c == db::FieldClass::Blob || c == db::FieldClass::Graphic || c == db::FieldClass::Bytes ||
         c == db::FieldClass::VarBytes;
}

JsonValue ValueToJSON(const db::Field& field) {
  if (field.IsNull()) return JsonValue::Null();
  if (IsBinary(field.Class())) {
    // What the value's own reply will hold: the native data, without the OLE wrapper.
    const std::string_view bytes = UnwrapOleObject(field.AsBytes());
    JsonValue v = JsonValue::Object();
    v.Add("bytes", JsonValue::Int64(static_cast<std::int64_t>(bytes.size())));
    v.Add("media", JsonValue::String(std::string(PictureMediaType(bytes))));
    return v;
  }
  return JsonValue::String(field.AsString());
}

// The value of one column as a reply of its own. Every such reply is marked so that a
// browser never reads it as anything but what it says (nosniff) and never runs it as a
// page of ours (a sandbox without any source), even when it is opened by itself.
void WriteValue(const db::Field& field, std::int64_t row, THttpReply& reply) {
  if (field.IsNull()) throw db::DbError("The value is Null.");
  std::string name = SafeFileName(field.FieldName()) + "-" + std::to_string(row + 1);
  if (IsBinary(field.Class())) {
    const std::string_view bytes = UnwrapOleObject(field.AsBytes());
    const std::string_view media = PictureMediaType(bytes);
    reply.contentType = media.empty() ? std::string(kBinaryType) : std::string(media);
    reply.body.assign(bytes);
    name += ".";
    name += PictureExtension(media);
    reply.headers.emplace_back("Content-Disposition",
                                (media.empty() ? "attachment; filename=\"" : "inline; filename=\"") +
                                    name + "\"");
  } else {
    reply.contentType = std::string(kTextType);
    reply.body = field.AsString();
    reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + name + ".txt\"");
  }
  reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
  reply.headers.emplace_back("Content-Security-Policy", "default-src 'none'; sandbox");
}

}  // namespace

bool TContentRowView::RunsAdhocStatements(const THttpRequest& request) const {
  return !common::EqualsNoCase(QueryFields(request).Values("source"), "customers");
}

TPageInputs RowViewInputs(const TQueryFields& fields) {
  const std::string_view source = fields.Values("source");
  if (common::EqualsNoCase(source, "customers")) return CustomersInputs(fields);
  if (common::EqualsNoCase(source, "sqlselect")) return SQLSelectInputs(fields);
  throw std::invalid_argument("The row view reads the rows of \"customers\" or \"sqlselect\", not \"" +
                              std::string(source) + "\".");
}

std::string SafeFileName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (out.size() >= 60) break;
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
    out += keep ? c : '_';
  }
  return out.find_first_not_of('_') == std::string::npos ? "value" : out;
}

bool TContentRowView::Execute(const THttpRequest& request, THttpReply& reply,
                              SessionHandle& session) {
  TCustomContent::Execute(request, reply, session);
  const TQueryFields fields = QueryFields(request);
  const TPageInputs in = RowViewInputs(fields);
  const std::int32_t row = StrToIntDef(fields.Values("row"), -1);
  if (row < 0) throw std::invalid_argument("The row view needs the row's place, from 0.");
  const std::string_view colText = fields.Values("col");
  const std::int32_t col = colText.empty() ? -1 : StrToIntDef(colText, -2);

  db::TSessionAgent& agent = db::CurrentAgent();
  db::TQueryLease<> data(agent, DataSQL(in));
  data->SetWindow(row, 1);
  data->Open();
  if (row >= data->RecordCount()) {
    throw db::DbError("Row " + std::to_string(row + 1) + " is not in the result any more (it has " +
                      std::to_string(data->RecordCount()) + " rows).");
  }
  data->MoveBy(row);
  if (col != -1) {
    // Fields throws DbError for a column the result does not have.
    WriteValue(data->Fields(col), row, reply);
  } else {
    JsonValue names = JsonValue::Array(), classes = JsonValue::Array(), values = JsonValue::Array();
    for (int i = 0; i < data->FieldCount(); ++i) {
      const db::Field& field = data->Fields(i);
      names.Append(JsonValue::String(field.FieldName()));
      classes.Append(JsonValue::String(ClassText(field.Class())));
      values.Append(ValueToJSON(field));
    }
    JsonValue view = JsonValue::Object();
    view.Add("row", JsonValue::Int32(row));
    view.Add("rowCount", JsonValue::Int64(data->RecordCount()));
    view.Add("fldNames", std::move(names));
    view.Add("fldClasses", std::move(classes));
    view.Add("values", std::move(values));
    WritePageReply(view, reply);
  }
  data->Close();
  return true;
}

}  // namespace appweb::services
