// The data types of Access columns, as Access's table designer names them. The schema
// service lists every column with one, and the grid formats values by it (Currency
// with two decimals, Single to its seven significant digits, Yes/No as a check mark).
// Every backend maps its own column types onto these by meaning, so the page reads the
// same names whatever database is behind it.
//
// Threads: constants and pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace appweb::db {

enum class AccessType : std::uint8_t {
  Unknown,        // no declared type (an expression): decided by its values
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
  YesNo,          // Yes/No
  OleObject,      // OLE Object: bytes, usually an OLE-wrapped picture or document
  Binary,         // Binary(n): bytes of a fixed or bounded length
  ReplicationId,  // Number, field size Replication ID: a GUID
};

// The name the table designer shows: "Text", "Long Integer", "Date/Time", "Yes/No",
// "OLE Object", ...; "" for Unknown.
std::string_view AccessTypeName(AccessType type);

}  // namespace appweb::db
