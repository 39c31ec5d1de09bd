// The ancestry of the field classes, kept in one place so that every test of
// "is a kind of" agrees with it.
#include "db/FieldClass.h"

namespace appweb::db {

std::string_view FieldClassName(FieldClass c) {
  switch (c) {
    case FieldClass::String: return "TStringField";
    case FieldClass::WideString: return "TWideStringField";
    case FieldClass::Guid: return "TGuidField";
    case FieldClass::Integer: return "TIntegerField";
    case FieldClass::Smallint: return "TSmallintField";
    case FieldClass::Word: return "TWordField";
    case FieldClass::AutoInc: return "TAutoIncField";
    case FieldClass::Byte: return "TByteField";
    case FieldClass::Shortint: return "TShortintField";
    case FieldClass::Largeint: return "TLargeintField";
    case FieldClass::LongWord: return "TLongWordField";
    case FieldClass::Float: return "TFloatField";
    case FieldClass::Currency: return "TCurrencyField";
    case FieldClass::Single: return "TSingleField";
    case FieldClass::Extended: return "TExtendedField";
    case FieldClass::BCD: return "TBCDField";
    case FieldClass::FMTBCD: return "TFMTBCDField";
    case FieldClass::Blob: return "TBlobField";
    case FieldClass::Memo: return "TMemoField";
    case FieldClass::WideMemo: return "TWideMemoField";
    case FieldClass::Graphic: return "TGraphicField";
    case FieldClass::Boolean: return "TBooleanField";
    case FieldClass::DateTime: return "TDateTimeField";
    case FieldClass::Date: return "TDateField";
    case FieldClass::Time: return "TTimeField";
    case FieldClass::Bytes: return "TBytesField";
    case FieldClass::VarBytes: return "TVarBytesField";
    case FieldClass::Variant: return "TVariantField";
    case FieldClass::Interface: return "TInterfaceField";
    case FieldClass::IDispatch: return "TIDispatchField";
    case FieldClass::DataSet: return "TDataSetField";
    case FieldClass::SQLTimeStamp: return "TSQLTimeStampField";
  }
  return "TField";
}

bool IsStringField(FieldClass c) {
  return c == FieldClass::String || c == FieldClass::WideString || c == FieldClass::Guid;
}

bool IsIntegerField(FieldClass c) {
  switch (c) {
    case FieldClass::Integer:
    case FieldClass::Smallint:
    case FieldClass::Word:
    case FieldClass::AutoInc:
    case FieldClass::Byte:
    case FieldClass::Shortint: return true;
    default: return false;
  }
}

bool IsNumericField(FieldClass c) {
  switch (c) {
    case FieldClass::Largeint:
    case FieldClass::LongWord:
    case FieldClass::Float:
    case FieldClass::Currency:
    case FieldClass::Single:
    case FieldClass::Extended:
    case FieldClass::BCD:
    case FieldClass::FMTBCD: return true;
    default: return IsIntegerField(c);
  }
}

bool IsBCDField(FieldClass c) { return c == FieldClass::BCD; }

bool IsCurrencyField(FieldClass c) { return c == FieldClass::Currency; }

bool IsBlobField(FieldClass c) {
  return c == FieldClass::Blob || c == FieldClass::Memo || c == FieldClass::WideMemo ||
         c == FieldClass::Graphic;
}

bool IsDateTimeField(FieldClass c) {
  return c == FieldClass::DateTime || c == FieldClass::Date || c == FieldClass::Time;
}

}  // namespace appweb::db
