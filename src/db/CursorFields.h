// What every backend's cursor does the same way with its fields: the name a new field
// gets, finding a field by index or by name, moving forward, quoting a value in a
// message, and the message of a page past its bound. One place, so that the backends name and find fields alike.
//
// Threads: pure functions, safe from any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/Text.h"
#include "db/DbError.h"

namespace appweb::db {

// The message of a page whose values hold more than `maxBytes` (the host's largest reply).
inline std::string PageTooLargeMessage(std::size_t maxBytes) {
  return "The page is too large: its values hold more than " + std::to_string(maxBytes) +
         " bytes, the largest reply the server sends (maxReplyBytes). Ask for fewer rows per "
         "page, or fewer or shorter columns.";
}

// The name of the field at `index` (from 0) among `fields` made before it: its own
// name; "COLUMN<n>" (n = index + 1) when it has none; "<name>_<k>" when the name
// repeats one taken before it, k = 1, 2, ... until the name is free. Names compare
// without regard to case, as FieldNamed looks them up.
template <class F>
std::string UniqueFieldName(std::string name, int index, const std::vector<F>& fields) {
  const auto taken = [&fields](std::string_view n) {
    return std::any_of(fields.begin(), fields.end(),
                       [n](const F& f) { return common::EqualsNoCase(f.FieldName(), n); });
  };
  if (name.empty()) name = "COLUMN" + std::to_string(index + 1);
  if (!taken(name)) return name;
  for (int k = 1;; ++k) {
    std::string candidate = name + "_" + std::to_string(k);
    if (!taken(candidate)) return candidate;
  }
}

// The field at `index`; throws DbError when there is none.
template <class F>
const F& FieldAt(const std::vector<F>& fields, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= fields.size()) {
    throw DbError("Field index " + std::to_string(index) + " is out of range; the query has " +
                  std::to_string(fields.size()) + " fields.");
  }
  return fields[static_cast<std::size_t>(index)];
}

// The first field of that name, without regard to case; throws DbError when none has it.
template <class F>
const F& FieldNamed(const std::vector<F>& fields, std::string_view name) {
  for (const F& field : fields) {
    if (common::EqualsNoCase(field.FieldName(), name)) return field;
  }
  throw DbError("Field '" + std::string(name) + "' not found.");
}

// The position after moving n rows forward from `position` in a result of `count` rows:
// never past the end (count), and no move for n <= 0.
inline std::int64_t MovedForward(std::int64_t position, std::int64_t n, std::int64_t count) {
  if (n <= 0) return position;
  return n >= count - position ? count : position + n;
}

// A value as a message shows it: in quotes, cut to 40 bytes (enough to recognise it).
inline std::string QuotedValue(std::string_view text) {
  constexpr std::size_t kShown = 40;
  std::string out = "'";
  out.append(text.substr(0, kShown));
  if (text.size() > kShown) out += "...";
  out += "'";
  return out;
}

}  // namespace appweb::db
