// Reading a server query's values through a field: see PgField.h. The server sends
// every value as text in the forms the connection asked for (ISO dates, shortest
// exact floats, "t"/"f", bytea already decoded by the query).
#include "db/postgres/PgField.h"

#include <cmath>
#include <limits>
#include <utility>

#include "db/CursorFields.h"
#include "db/DbError.h"
#include "db/postgres/PgQuery.h"
#include "db/sqlite/ValueText.h"

namespace appweb::db::postgres {

namespace {

using sqlite::ParseDouble;
using sqlite::ParseInteger;

std::int32_t Checked(double value, const std::string& name) {
  if (!(value >= std::numeric_limits<std::int32_t>::min() &&
        value <= std::numeric_limits<std::int32_t>::max())) {
    throw DbError("The value of field " + name + " is out of range for a 32-bit integer.");
  }
  return static_cast<std::int32_t>(value);
}

// A Yes/No value: the server's boolean ("t"), or a condition used as a value, which is
// Jet's -1 for True.
bool IsTrue(std::string_view text) {
  if (text == "t") return true;
  const auto number = ParseDouble(text);
  return number && *number != 0;
}

}  // namespace

PgField::PgField(const PgQuery& query, int index, std::string name, PgColumnType type)
    : query_(&query), index_(index), name_(std::move(name)), type_(type),
      class_(type.fieldClass) {}

std::optional<std::string_view> PgField::Current() const { return query_->CurrentValue(index_); }

bool PgField::IsNull() const { return !Current().has_value(); }

double PgField::Number(std::string_view text, const char* what) const {
  if (class_ == FieldClass::Boolean) return IsTrue(text) ? -1 : 0;  // Jet's True is -1
  if (type_.bytes) {
    throw DbError("A binary value is not a valid " + std::string(what) + " value (field " +
                  name_ + ").");
  }
  if (const auto number = ParseDouble(text)) return *number;
  throw DbError(QuotedValue(text) + " is not a valid " + what + " value (field " + name_ + ").");
}

std::int32_t PgField::AsInteger() const {
  const auto v = Current();
  if (!v) return 0;
  if (class_ != FieldClass::Boolean && !type_.bytes) {
    if (const auto whole = ParseInteger(*v)) return Checked(static_cast<double>(*whole), name_);
  }
  // Rounded to the nearest whole number, halves to even, as the platform does.
  return Checked(std::nearbyint(Number(*v, "integer")), name_);
}

double PgField::AsFloat() const {
  const auto v = Current();
  if (!v) return 0;
  const double value = Number(*v, "floating point");
  return type_.single ? static_cast<double>(static_cast<float>(value)) : value;
}

void PgField::AppendAsString(std::string& out) const {
  const auto v = Current();
  if (!v) return;
  if (class_ == FieldClass::Boolean) {
    out.append(IsTrue(*v) ? "True" : "False");
  } else if (IsDateTimeField(class_)) {
    sqlite::AppendDateTime(out, *v);
  } else if (class_ == FieldClass::Guid) {
    sqlite::AppendGuidText(out, *v);
  } else if (type_.single) {
    const auto number = ParseDouble(*v);
    if (number) {
      sqlite::AppendSingle(out, static_cast<float>(*number));
    } else {
      out.append(*v);
    }
  } else if (IsNumericField(class_) && !IsIntegerField(class_)) {
    // numeric keeps its scale ("18.0000"); the platform writes the number ("18").
    const auto number = ParseDouble(*v);
    if (number && !ParseInteger(*v)) {
      sqlite::AppendDouble(out, *number);
    } else {
      out.append(*v);
    }
  } else {
    out.append(*v);
  }
}

std::string_view PgField::AsBytes() const {
  const auto v = Current();
  return v ? *v : std::string_view();
}

}  // namespace appweb::db::postgres
