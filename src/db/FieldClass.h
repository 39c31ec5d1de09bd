// Field classes of a query's columns. A column's class decides how the page serializer
// describes it ("string", "integer", "money", ...) and how it writes its values; the
// serializer only asks whether a class is, or descends from, one of a few ancestors,
// so the ancestry below is the contract. The backend picks a column's class from its
// declared type (see the SQLite backend's mapping), or for a computed column without
// one from the type of its values.
#pragma once

#include <cstdint>
#include <string_view>

namespace appweb::db {

enum class FieldClass : std::uint8_t {
  // descend from TStringField
  String,      // TStringField
  WideString,  // TWideStringField
  Guid,        // TGuidField
  // descend from TNumericField
  Integer,   // TIntegerField
  Smallint,  // TSmallintField (a TIntegerField)
  Word,      // TWordField (a TIntegerField)
  AutoInc,   // TAutoIncField (a TIntegerField)
  Byte,      // TByteField (a TIntegerField)
  Shortint,  // TShortintField (a TIntegerField)
  Largeint,  // TLargeintField
  LongWord,  // TLongWordField
  Float,     // TFloatField
  Currency,  // TCurrencyField (a TFloatField)
  Single,    // TSingleField
  Extended,  // TExtendedField
  BCD,       // TBCDField
  FMTBCD,    // TFMTBCDField
  // descend from TBlobField
  Blob,      // TBlobField
  Memo,      // TMemoField
  WideMemo,  // TWideMemoField
  Graphic,   // TGraphicField
  // none of the three
  Boolean,       // TBooleanField
  DateTime,      // TDateTimeField
  Date,          // TDateField (a TDateTimeField)
  Time,          // TTimeField (a TDateTimeField)
  Bytes,         // TBytesField (a TBinaryField)
  VarBytes,      // TVarBytesField (a TBytesField)
  Variant,       // TVariantField
  Interface,     // TInterfaceField
  IDispatch,     // TIDispatchField (a TInterfaceField)
  DataSet,       // TDataSetField (a TObjectField)
  SQLTimeStamp,  // TSQLTimeStampField
};

// The class's name as the original platform spells it, e.g. "TWideMemoField".
std::string_view FieldClassName(FieldClass c);

bool IsStringField(FieldClass c);    // TStringField or a descendant
bool IsIntegerField(FieldClass c);   // TIntegerField or a descendant
bool IsNumericField(FieldClass c);   // TNumericField or a descendant
bool IsBCDField(FieldClass c);       // TBCDField (no descendants here)
bool IsCurrencyField(FieldClass c);  // TCurrencyField
bool IsBlobField(FieldClass c);      // TBlobField or a descendant
bool IsDateTimeField(FieldClass c);  // TDateTimeField or a descendant

}  // namespace appweb::db
