// Declared type -> field class: see DeclaredType.h. The table follows the ADO type
// each declared type stands for (the serializer's mapping of ADO types to classes).
#include "db/sqlite/DeclaredType.h"

#include <array>
#include <cstdlib>
#include <string>

#include "common/Text.h"

namespace appweb::db::sqlite {

namespace {

// One entry of the lookup table below: a base name, compared exactly against the upper-cased
// declared name with its bracketed size removed, and the column type that name yields.
struct Named {
  std::string_view name;
  ColumnType type;
};

// Builds a type with both flags cleared; only the Single entries set the second flag, and only the
// untyped fallbacks further down set the third.
constexpr ColumnType Of(FieldClass c) { return ColumnType{c, false, false}; }

// Base names (upper case, without the size in brackets) and their types.
constexpr std::array kNamedTypes = {
    // Long Integer (adInteger); Jet's INTEGER and LONG are 32 bits
    Named{"INTEGER", Of(FieldClass::Integer)}, Named{"INT", Of(FieldClass::Integer)},
    Named{"LONG", Of(FieldClass::Integer)}, Named{"INT4", Of(FieldClass::Integer)},
    Named{"INTEGER4", Of(FieldClass::Integer)}, Named{"MEDIUMINT", Of(FieldClass::Integer)},
    // AutoNumber
    Named{"COUNTER", Of(FieldClass::AutoInc)}, Named{"AUTOINCREMENT", Of(FieldClass::AutoInc)},
    Named{"AUTONUMBER", Of(FieldClass::AutoInc)}, Named{"IDENTITY", Of(FieldClass::AutoInc)},
    Named{"SERIAL", Of(FieldClass::AutoInc)},
    // Integer (adSmallInt)
    Named{"SMALLINT", Of(FieldClass::Smallint)}, Named{"SHORT", Of(FieldClass::Smallint)},
    Named{"INT2", Of(FieldClass::Smallint)}, Named{"INTEGER2", Of(FieldClass::Smallint)},
    // Byte (adUnsignedTinyInt)
    Named{"TINYINT", Of(FieldClass::Word)}, Named{"BYTE", Of(FieldClass::Word)},
    Named{"INT1", Of(FieldClass::Word)}, Named{"INTEGER1", Of(FieldClass::Word)},
    // adBigInt
    Named{"BIGINT", Of(FieldClass::Largeint)}, Named{"INT8", Of(FieldClass::Largeint)},
    Named{"INTEGER8", Of(FieldClass::Largeint)},
    Named{"UNSIGNED BIG INT", Of(FieldClass::Largeint)},
    // Double (adDouble)
    Named{"REAL", Of(FieldClass::Float)}, Named{"FLOAT", Of(FieldClass::Float)},
    Named{"DOUBLE", Of(FieldClass::Float)}, Named{"DOUBLE PRECISION", Of(FieldClass::Float)},
    Named{"FLOAT8", Of(FieldClass::Float)}, Named{"IEEEDOUBLE", Of(FieldClass::Float)},
    Named{"NUMBER", Of(FieldClass::Float)},
    // Single (adSingle)
    Named{"SINGLE", ColumnType{FieldClass::Float, true, false}},
    Named{"FLOAT4", ColumnType{FieldClass::Float, true, false}},
    Named{"IEEESINGLE", ColumnType{FieldClass::Float, true, false}},
    // Currency (adCurrency)
    Named{"CURRENCY", Of(FieldClass::BCD)}, Named{"MONEY", Of(FieldClass::BCD)},
    Named{"SMALLMONEY", Of(FieldClass::BCD)},
    // Yes/No (adBoolean)
    Named{"BIT", Of(FieldClass::Boolean)}, Named{"YESNO", Of(FieldClass::Boolean)},
    Named{"LOGICAL", Of(FieldClass::Boolean)}, Named{"LOGICAL1", Of(FieldClass::Boolean)},
    Named{"BOOLEAN", Of(FieldClass::Boolean)}, Named{"BOOL", Of(FieldClass::Boolean)},
    // Date/Time (adDate)
    Named{"DATETIME", Of(FieldClass::DateTime)}, Named{"DATE", Of(FieldClass::DateTime)},
    Named{"TIME", Of(FieldClass::DateTime)}, Named{"TIMESTAMP", Of(FieldClass::DateTime)},
    Named{"SMALLDATETIME", Of(FieldClass::DateTime)},
    Named{"DATETIME2", Of(FieldClass::DateTime)},
    // Text (adVarWChar: Jet 4 keeps text as Unicode)
    Named{"VARCHAR", Of(FieldClass::WideString)}, Named{"CHAR", Of(FieldClass::WideString)},
    Named{"NVARCHAR", Of(FieldClass::WideString)}, Named{"NCHAR", Of(FieldClass::WideString)},
    Named{"TEXT", Of(FieldClass::WideString)}, Named{"STRING", Of(FieldClass::WideString)},
    Named{"CHARACTER", Of(FieldClass::WideString)},
    Named{"CHARACTER VARYING", Of(FieldClass::WideString)},
    Named{"VARYING CHARACTER", Of(FieldClass::WideString)},
    Named{"NATIVE CHARACTER", Of(FieldClass::WideString)},
    Named{"NATIONAL CHARACTER", Of(FieldClass::WideString)},
    Named{"ALPHANUMERIC", Of(FieldClass::WideString)},
    Named{"VARCHAR2", Of(FieldClass::WideString)},
    Named{"NVARCHAR2", Of(FieldClass::WideString)},
    // Memo and Hyperlink (adLongVarWChar)
    Named{"LONGTEXT", Of(FieldClass::WideMemo)}, Named{"MEMO", Of(FieldClass::WideMemo)},
    Named{"NOTE", Of(FieldClass::WideMemo)}, Named{"LONGCHAR", Of(FieldClass::WideMemo)},
    Named{"NTEXT", Of(FieldClass::WideMemo)}, Named{"MEDIUMTEXT", Of(FieldClass::WideMemo)},
    Named{"CLOB", Of(FieldClass::WideMemo)}, Named{"HYPERLINK", Of(FieldClass::WideMemo)},
    // Replication ID (adGUID)
    Named{"GUID", Of(FieldClass::Guid)}, Named{"UNIQUEIDENTIFIER", Of(FieldClass::Guid)},
    Named{"UUID", Of(FieldClass::Guid)},
    // OLE Object (adLongVarBinary)
    Named{"LONGBINARY", Of(FieldClass::Blob)}, Named{"OLEOBJECT", Of(FieldClass::Blob)},
    Named{"GENERAL", Of(FieldClass::Blob)}, Named{"IMAGE", Of(FieldClass::Blob)},
    Named{"BLOB", Of(FieldClass::Blob)}, Named{"LONGBLOB", Of(FieldClass::Blob)},
    Named{"MEDIUMBLOB", Of(FieldClass::Blob)},
    // Binary (adBinary, adVarBinary)
    Named{"BINARY", Of(FieldClass::Bytes)}, Named{"VARBINARY", Of(FieldClass::VarBytes)},
};

// Upper-cases ASCII, turns tabs and line breaks into blanks, drops leading and repeated blanks and
// then the trailing one, so "unsigned\tbig  int " becomes "UNSIGNED BIG INT" and can match the
// multiword entries of the table.
std::string UpperTrimmed(std::string_view s) {
  std::string out;
  for (char c : s) {
    c = common::UpperAscii(c);
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;  // one blank between words
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// DECIMAL(p,s) and NUMERIC(p,s) by the platform's rule: a NUMERIC of scale 0 and
// precision below 10 is a whole number; up to 4 decimals and 19 digits it is BCD
// ("money"); beyond that FMTBCD ("numeric"). The default is (18,0).
ColumnType DecimalType(bool numeric, std::string_view args) {
  // With no arguments the default (18,0) applies; precision 18 is not below 10, so both DECIMAL
  // and NUMERIC come out BCD.
  long precision = 18, scale = 0;
  if (!args.empty()) {
    const std::string text(args);
    char* end = nullptr;
    // strtol reads the leading digits; arguments that start with no digit give precision 0, which
    // makes NUMERIC an Integer and DECIMAL a BCD.
    precision = std::strtol(text.c_str(), &end, 10);
    while (end != nullptr && *end == ' ') ++end;
    // A scale is read only when a comma follows the precision, after optional blanks; "18" keeps
    // scale 0, and "10 , 2" gives scale 2 because strtol skips the blank after the comma.
    if (end != nullptr && *end == ',') scale = std::strtol(end + 1, nullptr, 10);
  }
  // Only NUMERIC can become a whole number: NUMERIC(8) is Integer while DECIMAL(8) is BCD;
  // NUMERIC(18,2) is BCD and NUMERIC(20,2) or (10,6) is FMTBCD.
  if (numeric && scale == 0 && precision < 10) return Of(FieldClass::Integer);
  if (scale <= 4 && precision <= 19) return Of(FieldClass::BCD);
  return Of(FieldClass::FMTBCD);
}

// SQLite's affinity rules, for a name no table above knows.
ColumnType ByAffinity(std::string_view upper) {
  // Substring tests run on the whole upper-cased text, brackets included, in this order, so the
  // first rule that matches wins: "POINT" holds "INT" and reads as Integer, and "CHARINT" does
  // too.
  const auto has = [&](std::string_view part) { return upper.find(part) != std::string_view::npos; };
  if (has("INT")) return Of(FieldClass::Integer);
  if (has("CHAR") || has("CLOB") || has("TEXT")) return Of(FieldClass::WideString);
  if (has("BLOB")) return Of(FieldClass::Blob);
  if (has("REAL") || has("FLOA") || has("DOUB")) return Of(FieldClass::Float);
  // Nothing matched: the same untyped fallback as an empty declaration, third flag set.
  return ColumnType{FieldClass::WideString, false, true};
}

}  // namespace

// A null or empty declaration gives the untyped fallback.
ColumnType ColumnTypeOfDeclared(const char* declared) {
  if (declared == nullptr || *declared == '\0') return ColumnType{FieldClass::WideString, false, true};
  const std::string upper = UpperTrimmed(declared);
  std::string_view base = upper, args;
  // Splits at the first '(': "VARCHAR (50)" gives base "VARCHAR", its trailing blank trimmed, and
  // args "50".
  if (const std::size_t open = upper.find('('); open != std::string::npos) {
    base = std::string_view(upper).substr(0, open);
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    // With no closing bracket the args run to the end of the text.
    const std::size_t close = upper.find(')', open);
    args = std::string_view(upper).substr(open + 1, close == std::string::npos ? std::string::npos
                                                                                 : close - open - 1);
  }
  // DECIMAL, DEC and NUMERIC are tested before the table because their class depends on their
  // arguments.
  if (base == "DECIMAL" || base == "DEC" || base == "NUMERIC") {
    return DecimalType(base == "NUMERIC", args);
  }
  // Linear search; the first exact match on the base name wins.
  for (const Named& named : kNamedTypes) {
    if (named.name == base) return named.type;
  }
  // The base is empty when the text starts with "(", as in "(10)"; it gets the untyped fallback
  // rather than an affinity guess.
  if (base.empty()) return ColumnType{FieldClass::WideString, false, true};
  // Affinity is judged on the full text, arguments included.
  return ByAffinity(upper);
}

// kinds is a set of flags for the value kinds seen; the earlier test wins, so integers mixed with
// reals give Float, and any text gives WideString. With no flag set, as when every value was null,
// the class is WideString.
FieldClass ClassOfValues(std::uint8_t kinds) {
  if (kinds & kSawText) return FieldClass::WideString;
  if (kinds & kSawBlob) return FieldClass::Blob;
  if (kinds & kSawReal) return FieldClass::Float;
  if (kinds & kSawLargeInteger) return FieldClass::Largeint;
  if (kinds & kSawInteger) return FieldClass::Integer;
  return FieldClass::WideString;
}

FieldClass ClassOfTypedValues(FieldClass c, std::uint8_t kinds) {
  // A numeric declared class gives way to the values' own class once a blob or non-numeric text
  // was seen (an INTEGER column holding "abc" reads as WideString); otherwise the declared class
  // is kept, widened only for large integers.
  if (IsNumericField(c) && (kinds & (kSawBlob | kSawNonNumericText))) return ClassOfValues(kinds);
  return WidenForLargeValues(c, kinds);
}

// An integer class becomes Largeint when any value too large for it was seen; every other class is
// returned unchanged.
FieldClass WidenForLargeValues(FieldClass c, std::uint8_t kinds) {
  if (IsIntegerField(c) && (kinds & kSawLargeInteger)) return FieldClass::Largeint;
  return c;
}

}  // namespace appweb::db::sqlite
