// The field class of a server column, by the meaning of its type, as the Access type
// it stands for: int2 Integer (TSmallintField), int4 Long (TIntegerField), int8
// TLargeintField, float4 a Single (TFloatField read at single precision), float8
// Double, numeric(p,s) by scale and precision (TIntegerField, TBCDField "money" or
// TFMTBCDField), money TBCDField, bool Yes/No, date, timestamp and time, varchar(n),
// char(n) and the case-blind citext as Text (TWideStringField), unbounded text as
// Memo (TWideMemoField), bytea as OLE Object (TBlobField), uuid as a GUID.
//
// Threads: pure functions, safe from any thread.
#pragma once

#include <cstdint>

#include "db/FieldClass.h"

namespace appweb::db::postgres {

struct PgColumnType {
  FieldClass fieldClass = FieldClass::WideString;
  bool single = false;  // float4: read as the single nearest to the value
  bool bytes = false;   // bytea: the text form is hexadecimal, decoded when kept
  // A computed column of an integer or unconstrained numeric type: the values kept
  // decide between TIntegerField, TLargeintField and TFloatField, as on the embedded
  // database, whose computed columns carry no type.
  bool fromValues = false;
};

// typeOid and typmod as PQftype and PQfmod give them; computed: the column comes from
// no table column (PQftable is 0); citextOid: the server's citext type, 0 for none.
PgColumnType ColumnTypeOf(std::uint32_t typeOid, int typmod, bool computed,
                          std::uint32_t citextOid);

}  // namespace appweb::db::postgres
