// Fuzz target: the footer parser (ParseJSONValue) and the JSON writer behind it. A text
// that parses is written compactly; that text must parse again and be written back to
// itself, be valid UTF-8, and keep the footer rules on what may follow a value (only
// whitespace after an array or an object, nothing after a string, number or word).
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "services/QueryPage.h"

namespace {

using appweb::fuzz::Check;
using appweb::services::JsonValue;
using appweb::services::ParseJSONValue;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<JsonValue> value = ParseJSONValue(text);
  if (!value) return 0;

  const std::string written = value->ToString();
  Check(appweb::fuzz::IsValidUtf8(written), "the written text is not valid UTF-8", written);
  const std::optional<JsonValue> again = ParseJSONValue(written);
  Check(again.has_value(), "the written text does not parse", written);
  Check(again->ToString() == written, "writing the parsed text changed it", written);

  const JsonValue::Kind kind = value->GetKind();
  const bool container = kind == JsonValue::Kind::Array || kind == JsonValue::Kind::Object;
  const std::optional<JsonValue> trailing = ParseJSONValue(std::string(text) + " \n");
  Check(trailing.has_value() == container, "whitespace after the value handled wrongly",
        written);
  return 0;
}
