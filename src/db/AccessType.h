// The data types of Access columns, as Access's table designer names them. The schema
// service lists every column with one, and the grid formats values by it (Currency
// with two decimals, Single to its seven significant digits, Yes/No as a check mark).
// Every backend maps its own column types onto these by meaning, so the page reads the
// same names whatever database is behind it.
//
// A computed column of a result has one too: the type Jet gives its expression (see
// AccessTypeRules.h). Its type decides the column's field class, and so its class text
// in the JSON page and how its values are written.
//
// Threads: constants and pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/FieldClass.h"

namespace appweb::db {

enum class AccessType : std::uint8_t {
  Unknown,        // no declared type (an expression): decided by its values
  Null,           // the literal Null in an expression: it takes the type of what it meets
  Text,           // Text(n): up to 255 characters
  Memo,           // Memo (Long Text)
  Hyperlink,      // Hyperlink: a Memo holding an address
  Byte,           // Number, field size Byte: 0 to 255
  Integer,        // Number, field size Integer: 16 bits
  LongInteger,    // Number, field size Long Integer: 32 bits
  LargeNumber,    // Large Number: 64 bits
  Single,         // Number, field size Single: IEEE single precision
  Double,         // Number, field size Double
  Decimal,        // Number, field size Decimal: exact, with precision and scale
  Currency,       // Currency: exact, four decimal places
  AutoNumber,     // AutoNumber: a Long Integer the engine gives out
  DateTime,       // Date/Time
  YesNo,          // Yes/No: -1 and 0
  OleObject,      // OLE Object: bytes, usually an OLE-wrapped picture or document
  Binary,         // Binary(n): bytes of a fixed or bounded length
  ReplicationId,  // Number, field size Replication ID: a GUID
};

// The name the table designer shows: "Text", "Long Integer", "Date/Time", "Yes/No",
// "OLE Object", ...; "" for Unknown and Null.
std::string_view AccessTypeName(AccessType type);

// The type an expression of a column of this type has: an AutoNumber's values are Long
// Integers and a Hyperlink's Memos once they are computed with; other types stay.
AccessType ValueType(AccessType type);

// Yes/No and the Number, Currency and AutoNumber types: the types that arithmetic
// takes as they are. Date/Time is numeric too in Jet (a serial of days) but kept apart,
// since its arithmetic gives dates.
bool IsNumericType(AccessType type);
bool IsTextType(AccessType type);  // Text, Memo or Hyperlink

// The field class a computed column of the type gets, by the ADO type Jet hands out for
// it (Currency -> adCurrency -> TBCDField, Date/Time -> adDate -> TDateTimeField, ...).
// Unknown and Null have none: the values decide (returns false).
bool FieldClassOf(AccessType type, FieldClass& fieldClass);

}  // namespace appweb::db
