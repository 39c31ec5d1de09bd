// QueryPageToJSON: turns an open query into the JSON page object of the data services:
// the columns (names, labels, class texts), the whole result's row count, one page of
// rows and, when given, the footer value.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "db/Query.h"
#include "services/Json.h"

namespace appweb::services {

using FieldTextMap = std::function<std::string(const std::string& text, int columnIndex)>;

// The class text of a field class: "string", "integer", "money", "numeric", or the
// class name without "T" and "Field", lower-cased.
std::string ClassText(db::FieldClass c);

// query: open, at its first row. foots: the footer's JSON text, "" for none; a text
// that is not exactly one JSON value adds no "fldFoots". The rows are one Raw value
// (their compact text). Throws what the query throws; DbError for a field index
// outside the query.
JsonValue QueryPageToJSON(db::Query& query, std::string_view foots, std::int32_t offset,
                          std::int32_t pageSize, std::int32_t firstField = 0,
                          std::int32_t fieldCount = 0, const FieldTextMap& labelMap = {},
                          const FieldTextMap& classMap = {});

// Parses one JSON value by the footer rules (numbers keep their text); nullopt when the
// text is not exactly one well-formed value.
std::optional<JsonValue> ParseJSONValue(std::string_view text);

}  // namespace appweb::services
