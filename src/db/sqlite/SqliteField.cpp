// Reading a SQLite query's values through a field: see SqliteField.h. The text forms
// follow the field's class: yes/no as "True"/"False", dates without a midnight time,
// GUIDs in braces, numbers in their shortest exact form, a Single at single precision.
#include "db/sqlite/SqliteField.h"

#include <cmath>
#include <limits>
#include <utility>

#include "db/CursorFields.h"
#include "db/DbError.h"
#include "db/sqlite/SqliteQuery.h"
#include "db/sqlite/ValueText.h"

namespace appweb::db::sqlite {

namespace {

// A Currency value: a scaled integer with four decimals, so a sum or a product computed
// in floating point (64942.6900000001) reads as the amount it stands for (64942.69).
double AsCurrency(double value) {
  return std::fabs(value) < 1e15 ? std::nearbyint(value * 10000.0) / 10000.0 : value;
}

}  // namespace

SqliteField::SqliteField(const SqliteQuery& query, int index, std::string name, ColumnType type)
    : query_(&query),
      index_(index),
      name_(std::move(name)),
      class_(type.fieldClass),
      single_(type.single),
      fromValues_(type.fromValues),
      inferred_(type.inferred) {}

CellValue SqliteField::Current() const { return query_->CurrentValue(index_); }

bool SqliteField::IsNull() const { return Current().cell->type == SQLITE_NULL; }

// A value as a number; a text must read as one, a blob never does.
double SqliteField::Number(const CellValue& v, const char* what) const {
  switch (v.cell->type) {
    case SQLITE_INTEGER: return static_cast<double>(v.cell->integer);
    case SQLITE_FLOAT: return v.cell->real;
    case SQLITE_TEXT:
      if (const auto number = ParseDouble(v.bytes)) return *number;
      throw DbError(QuotedValue(v.bytes) + " is not a valid " + what + " value (field " + name_ + ").");
    case SQLITE_BLOB: throw DbError("A binary value is not a valid " + std::string(what) +
                                    " value (field " + name_ + ").");
    default: return 0;
  }
}

std::int32_t SqliteField::AsInteger() const {
  const CellValue v = Current();
  std::int64_t value = 0;
  switch (v.cell->type) {
    case SQLITE_NULL: return 0;
    case SQLITE_INTEGER: value = v.cell->integer; break;
    case SQLITE_TEXT:
      if (const auto whole = ParseInteger(v.bytes)) {
        value = *whole;
        break;
      }
      [[fallthrough]];
    default: {
      // Rounded to the nearest whole number, halves to even, as the platform does.
      const double number = std::nearbyint(Number(v, "integer"));
      if (!(number >= std::numeric_limits<std::int32_t>::min() &&
            number <= std::numeric_limits<std::int32_t>::max())) {
        throw DbError("The value of field " + name_ + " is out of range for a 32-bit integer.");
      }
      return static_cast<std::int32_t>(number);
    }
  }
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    throw DbError("The value of field " + name_ + " is out of range for a 32-bit integer.");
  }
  return static_cast<std::int32_t>(value);
}

double SqliteField::AsFloat() const {
  const double value = Number(Current(), "floating point");
  if (class_ == FieldClass::BCD) return AsCurrency(value);
  return single_ ? static_cast<double>(static_cast<float>(value)) : value;
}

void SqliteField::AppendAsString(std::string& out) const {
  const CellValue v = Current();
  const Cell& cell = *v.cell;
  if (cell.type == SQLITE_NULL) return;

  if (class_ == FieldClass::Boolean && cell.type != SQLITE_BLOB) {
    std::optional<double> number;
    if (cell.type == SQLITE_INTEGER) number = static_cast<double>(cell.integer);
    if (cell.type == SQLITE_FLOAT) number = cell.real;
    if (cell.type == SQLITE_TEXT) number = ParseDouble(v.bytes);
    if (number) {
      out.append(*number != 0 ? "True" : "False");
      return;
    }
  }
  if (IsDateTimeField(class_) && cell.type == SQLITE_TEXT) {
    AppendDateTime(out, v.bytes);
    return;
  }
  if (class_ == FieldClass::Guid && cell.type == SQLITE_TEXT) {
    AppendGuidText(out, v.bytes);
    return;
  }
  if (class_ == FieldClass::Guid && cell.type == SQLITE_BLOB) {
    AppendGuidBytes(out, v.bytes);
    return;
  }
  switch (cell.type) {
    case SQLITE_INTEGER: AppendInteger(out, cell.integer); break;
    case SQLITE_FLOAT:
      if (single_) {
        AppendSingle(out, static_cast<float>(cell.real));
      } else if (class_ == FieldClass::BCD) {
        AppendDouble(out, AsCurrency(cell.real));
      } else {
        AppendDouble(out, cell.real);
      }
      break;
    default: out.append(v.bytes); break;
  }
}

std::string_view SqliteField::AsBytes() const { return Current().bytes; }

}  // namespace appweb::db::sqlite
