// Server type -> field class: see PgType.h. The type numbers are the server's fixed
// ones for its built-in types (pg_type.oid, the same on every server).
#include "db/postgres/PgType.h"

namespace appweb::db::postgres {

namespace {

enum : std::uint32_t {
  kBool = 16, kBytea = 17, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23,
  kText = 25, kOid = 26, kJson = 114, kXml = 142, kFloat4 = 700, kFloat8 = 701, kMoney = 790,
  kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTime = 1083, kTimestamp = 1114,
  kTimestamptz = 1184, kTimetz = 1266, kNumeric = 1700, kUuid = 2950, kJsonb = 3802,
};

PgColumnType Of(FieldClass c) { return PgColumnType{c, false, false, false}; }

// numeric(p,s): as Access's Decimal through ADO: scale 0 and fewer than 10 digits an
// Integer, up to 4 decimals and 19 digits BCD ("money"), beyond that FMTBCD.
PgColumnType Numeric(int typmod, bool computed) {
  if (typmod < 4) {
    // Unconstrained: a computed column (Sum of numerics, say) is read by its values.
    PgColumnType t = Of(FieldClass::FMTBCD);
    t.fromValues = computed;
    return t;
  }
  const int precision = ((typmod - 4) >> 16) & 0xffff;
  const int scale = (typmod - 4) & 0xffff;
  if (scale == 0 && precision < 10) return Of(FieldClass::Integer);
  if (scale <= 4 && precision <= 19) return Of(FieldClass::BCD);
  return Of(FieldClass::FMTBCD);
}

}  // namespace

PgColumnType ColumnTypeOf(std::uint32_t typeOid, int typmod, bool computed,
                          std::uint32_t citextOid) {
  if (citextOid != 0 && typeOid == citextOid) return Of(FieldClass::WideString);
  switch (typeOid) {
    case kInt2: return Of(FieldClass::Smallint);
    case kInt4: {
      PgColumnType t = Of(FieldClass::Integer);
      t.fromValues = computed;
      return t;
    }
    case kInt8: {
      PgColumnType t = Of(FieldClass::Largeint);
      t.fromValues = computed;  // Count(*) is a Long when its value fits
      return t;
    }
    case kOid: return Of(FieldClass::LongWord);
    case kFloat4: return PgColumnType{FieldClass::Float, true, false, false};
    case kFloat8: return Of(FieldClass::Float);
    case kNumeric: return Numeric(typmod, computed);
    case kMoney: return Of(FieldClass::BCD);
    case kBool: return Of(FieldClass::Boolean);
    case kDate: return Of(FieldClass::Date);
    case kTime:
    case kTimetz: return Of(FieldClass::Time);
    case kTimestamp:
    case kTimestamptz: return Of(FieldClass::DateTime);
    case kChar:
    case kName:
    case kBpchar:
    case kVarchar: return Of(FieldClass::WideString);
    case kText:  // a computed text (a concatenation, say) is Text, as in Access
      return Of(computed ? FieldClass::WideString : FieldClass::WideMemo);
    case kJson:
    case kJsonb:
    case kXml: return Of(FieldClass::WideMemo);
    case kBytea: return PgColumnType{FieldClass::Blob, false, true, false};
    case kUuid: return Of(FieldClass::Guid);
    default: return Of(FieldClass::WideString);  // any other type reads as its text
  }
}

}  // namespace appweb::db::postgres
