// The JSON value of the replies and its exact text: compact, members in the order
// added, integers in decimal, floats by the 15-significant-digit rule, strings with
// the double quote, the backslash and control characters escaped and everything else
// (the "/" and non-ASCII) written as itself, as UTF-8. A byte sequence that is not
// UTF-8 is written as U+FFFD, so that the reply is always valid UTF-8.
//
// Threads: a value is used by one thread; the functions keep no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace appweb::services {

class JsonValue {
 public:
  enum class Kind : std::uint8_t { Null, True, False, Int32, Int64, Double, NumberText, String, Array, Object, Raw };

  JsonValue() = default;  // null
  static JsonValue Object();
  static JsonValue Array();
  static JsonValue String(std::string utf8);
  static JsonValue Int32(std::int32_t v);
  static JsonValue Int64(std::int64_t v);
  static JsonValue Double(double v);
  // A number that keeps the text it was written with (a parsed footer's numbers).
  static JsonValue NumberText(std::string text);
  static JsonValue Bool(bool v);
  static JsonValue Null();
  // Text that is already valid compact JSON, written as it stands (the serializer's
  // rows, written straight into one buffer).
  static JsonValue Raw(std::string json);

  Kind GetKind() const { return kind_; }

  // Appends a member to an object (after the members added before it).
  JsonValue& Add(std::string key, JsonValue value);
  // Appends an element to an array.
  JsonValue& Append(JsonValue value);

  // Writes the compact text, appending to out.
  void WriteTo(std::string& out) const;
  std::string ToString() const;

  // Read access, for tests and callers that inspect a value.
  const std::vector<std::pair<std::string, JsonValue>>& Members() const { return members_; }
  const std::vector<JsonValue>& Elements() const { return elements_; }
  const std::string& Text() const { return text_; }

 private:
  Kind kind_ = Kind::Null;
  std::int64_t int_ = 0;
  double double_ = 0;
  std::string text_;                                        // String, NumberText, Raw
  std::vector<JsonValue> elements_;                         // Array
  std::vector<std::pair<std::string, JsonValue>> members_;  // Object
};

// Appends a double by the float rule: "0" for zero, 15 significant digits rounded half
// up on the double's exact value, plain form for magnitudes from 0.0001 up to 1E15,
// else d.dddE[-]x. Infinities, which JSON cannot spell, become 1E999 and -1E999 (read
// back as infinities by JavaScript); NaN becomes null.
void AppendFloat(double v, std::string& out);
// Appends a 32- or 64-bit integer in decimal.
void AppendInteger(std::int64_t v, std::string& out);

// What a string does with its carriage returns and line feeds: escapes them, or drops
// them (the text columns of a page, whose words then join).
enum class LineBreaks : std::uint8_t { Escape, Drop };

// Appends s as a JSON string, quotes included.
void AppendJsonString(std::string_view utf8, std::string& out);
void AppendJsonString(std::string_view utf8, std::string& out, LineBreaks lineBreaks);
// Appends the inside of a JSON string: s escaped, without the quotes.
void AppendJsonStringBody(std::string_view utf8, LineBreaks lineBreaks, std::string& out);
// The length of the longest prefix of s that AppendJsonStringBody writes unchanged.
std::size_t PlainJsonPrefix(std::string_view utf8);

}  // namespace appweb::services
