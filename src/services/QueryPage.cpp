// QueryPageToJSON: the page object of the data services. The column description is a
// handful of small values; the rows are the bulk of every reply, so they are written
// straight into one text buffer (a Raw value) as they are read from the cursor, with no
// value objects and no allocation per value.
#include "services/QueryPage.h"

#include <algorithm>
#include <vector>

#include "common/Text.h"

namespace appweb::services {

namespace {

using db::FieldClass;

// The element of every long text, OLE and binary-object column, null or not.
constexpr std::string_view kBlobImageElement = R"("<img src=\"/images/blob.png\" />")";

// How a column's values are written, decided once per column by the element tests.
enum class ElementKind : std::uint8_t { Integer, Float, Image, Text, OtherText };

ElementKind ElementKindOf(FieldClass c) {
  if (db::IsIntegerField(c)) return ElementKind::Integer;
  if (db::IsNumericField(c)) return ElementKind::Float;
  if (db::IsBlobField(c)) return ElementKind::Image;
  if (db::IsStringField(c)) return ElementKind::Text;
  return ElementKind::OtherText;
}

struct Column {
  const db::Field* field;
  ElementKind kind;
};

// Appends the field's text as a JSON string. The text is read straight into out and
// rewritten only from the first byte that needs an escape (or a dropped line break),
// so plain text is copied once.
void AppendTextElement(const db::Field& field, LineBreaks lineBreaks, std::string& out,
                       std::string& scratch) {
  out.push_back('"');
  const std::size_t start = out.size();
  field.AppendAsString(out);
  const std::string_view text(out.data() + start, out.size() - start);
  const std::size_t plain = PlainJsonPrefix(text);
  if (plain != text.size()) {
    scratch.assign(text.substr(plain));
    out.resize(start + plain);
    AppendJsonStringBody(scratch, lineBreaks, out);
  }
  out.push_back('"');
}

void AppendRow(const std::vector<Column>& columns, std::string& out, std::string& scratch) {
  out.push_back('[');
  bool first = true;
  for (const Column& c : columns) {
    if (!first) out.push_back(',');
    first = false;
    switch (c.kind) {
      case ElementKind::Integer:
        AppendInteger(c.field->AsInteger(), out);
        break;
      case ElementKind::Float:
        AppendFloat(c.field->AsFloat(), out);
        break;
      case ElementKind::Image:
        out.append(kBlobImageElement);
        break;
      case ElementKind::Text:
        AppendTextElement(*c.field, LineBreaks::Drop, out, scratch);
        break;
      case ElementKind::OtherText:
        AppendTextElement(*c.field, LineBreaks::Escape, out, scratch);
        break;
    }
  }
  out.push_back(']');
}

}  // namespace

std::string ClassText(FieldClass c) {
  if (db::IsStringField(c)) return "string";
  if (db::IsIntegerField(c)) return "integer";
  if (db::IsBCDField(c) || db::IsCurrencyField(c)) return "money";
  if (db::IsNumericField(c)) return "numeric";
  // The class name without its leading "T" and its trailing "Field".
  const std::string_view name = db::FieldClassName(c);
  return common::LowerCaseAscii(name.substr(1, name.size() - 6));
}

JsonValue QueryPageToJSON(db::Query& query, std::string_view foots, std::int32_t offset,
                          std::int32_t pageSize, std::int32_t firstField, std::int32_t fieldCount,
                          const FieldTextMap& labelMap, const FieldTextMap& classMap) {
  JsonValue page = JsonValue::Object();
  const std::int32_t n = fieldCount != 0 ? fieldCount : query.FieldCount();
  page.Add("fldCount", JsonValue::Int32(n));

  JsonValue names = JsonValue::Array();
  JsonValue labels = JsonValue::Array();
  JsonValue classes = JsonValue::Array();
  std::vector<Column> columns;
  if (n > 0) columns.reserve(static_cast<std::size_t>(std::min(n, query.FieldCount())));
  for (std::int64_t i = firstField; i < std::int64_t{firstField} + n; ++i) {
    const int index = static_cast<int>(i);
    // Fields() rejects an index outside the query with its own error.
    const db::Field& field = query.Fields(index);
    std::string classText = ClassText(field.Class());
    if (classMap) classText = classMap(classText, index);
    const std::string& name = field.FieldName();
    names.Append(JsonValue::String(name));
    labels.Append(JsonValue::String(labelMap ? labelMap(name, index) : name));
    classes.Append(JsonValue::String(std::move(classText)));
    columns.push_back({&field, ElementKindOf(field.Class())});
  }
  page.Add("fldNames", std::move(names));
  page.Add("fldLabels", std::move(labels));
  page.Add("fldClasses", std::move(classes));

  const std::int64_t recordCount = query.RecordCount();
  page.Add("rowCount", JsonValue::Int64(recordCount));

  if (offset > 0) query.MoveBy(offset);

  std::string rows = "[";
  std::string scratch;
  std::int32_t written = 0;
  while (!query.Eof() && written < pageSize) {
    if (written > 0) rows.push_back(',');
    AppendRow(columns, rows, scratch);
    ++written;
    if (written == 1) {
      // Size the buffer once from the first row rather than doubling it many times.
      const std::int64_t left = std::max<std::int64_t>(recordCount - std::max(offset, 0), 1);
      const std::int64_t expected = std::min<std::int64_t>(pageSize, left);
      const std::int64_t guess = static_cast<std::int64_t>(rows.size()) * expected * 5 / 4;
      // No more than the query may keep of a page's values: a guess from one long
      // first row must not reserve more than the page can hold.
      rows.reserve(std::min(static_cast<std::size_t>(guess), db::kMaxKeptBytes));
    }
    query.Next();
  }
  rows.push_back(']');
  page.Add("rows", JsonValue::Raw(std::move(rows)));

  if (!foots.empty()) {
    // A footer that is not exactly one JSON value is left out rather than failing
    // the page: the grid then draws the page without a footer row.
    if (std::optional<JsonValue> footer = ParseJSONValue(foots)) {
      page.Add("fldFoots", std::move(*footer));
    }
  }
  return page;
}

}  // namespace appweb::services
