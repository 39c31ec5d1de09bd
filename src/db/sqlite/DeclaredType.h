// The field class of a SQLite column, by the meaning of its declared type. The types
// Access declares (VARCHAR(n), LONGTEXT, COUNTER, SMALLINT, CURRENCY, SINGLE, DATETIME,
// BIT, LONGBINARY, ...) get the class the Access column gets; the common names of
// other engines map by the same meaning; any other name falls back on SQLite's own
// affinity rules. A column without a declared type (a computed one) has its class
// decided by its values once the whole result has been stepped.
//
// Threads: pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/FieldClass.h"

namespace appweb::db::sqlite {

struct ColumnType {
  FieldClass fieldClass = FieldClass::WideString;
  // A single-precision column (Access Single): its values are read as the single
  // nearest to the stored value, as Jet hands them out.
  bool single = false;
  // No usable declared type: the values decide the class (ClassOfValues).
  bool fromValues = false;
  // No declared type, but the dialect layer's type of the expression: its class holds
  // unless a value could not be read by it (ClassOfTypedValues).
  bool inferred = false;
};

// The column type for a declared type (sqlite3_column_decltype; null or "" for none).
ColumnType ColumnTypeOfDeclared(const char* declared);

// Kinds of values seen in a column while stepping its result, as bits.
enum ValueKinds : std::uint8_t {
  kSawInteger = 1,       // an integer within 32 bits
  kSawLargeInteger = 2,  // an integer beyond 32 bits
  kSawReal = 4,
  kSawText = 8,
  kSawBlob = 16,
  kSawNonNumericText = 32,  // a text that does not read as a number
};

// The class of a column without a declared type, from the kinds of its values: text
// wins, then bytes, then reals, then integers beyond 32 bits, then integers; a column
// of nulls only is text.
FieldClass ClassOfValues(std::uint8_t kinds);

// The class of a column typed by its expression: that class, unless it is a number
// class and the column held a value no number accessor can read (a binary value, a
// text that is no number); then the values decide, so that no page fails to read.
FieldClass ClassOfTypedValues(FieldClass c, std::uint8_t kinds);

// An integer class whose 32-bit accessor would lose a value seen in the column becomes
// TLargeintField; other classes stay.
FieldClass WidenForLargeValues(FieldClass c, std::uint8_t kinds);

}  // namespace appweb::db::sqlite
