// Names of the Access data types, and what a computed column of each is (see
// AccessType.h).
#include "db/AccessType.h"

namespace appweb::db {

std::string_view AccessTypeName(AccessType type) {
  switch (type) {
    case AccessType::Unknown:
    case AccessType::Null: return "";
    case AccessType::Text: return "Text";
    case AccessType::Memo: return "Memo";
    case AccessType::Hyperlink: return "Hyperlink";
    case AccessType::Byte: return "Byte";
    case AccessType::Integer: return "Integer";
    case AccessType::LongInteger: return "Long Integer";
    case AccessType::LargeNumber: return "Large Number";
    case AccessType::Single: return "Single";
    case AccessType::Double: return "Double";
    case AccessType::Decimal: return "Decimal";
    case AccessType::Currency: return "Currency";
    case AccessType::AutoNumber: return "AutoNumber";
    case AccessType::DateTime: return "Date/Time";
    case AccessType::YesNo: return "Yes/No";
    case AccessType::OleObject: return "OLE Object";
    case AccessType::Binary: return "Binary";
    case AccessType::ReplicationId: return "Replication ID";
  }
  return "";
}

AccessType ValueType(AccessType type) {
  switch (type) {
    case AccessType::AutoNumber: return AccessType::LongInteger;
    case AccessType::Hyperlink: return AccessType::Memo;
    default: return type;
  }
}

bool IsNumericType(AccessType type) {
  switch (type) {
    case AccessType::YesNo:
    case AccessType::Byte:
    case AccessType::Integer:
    case AccessType::LongInteger:
    case AccessType::LargeNumber:
    case AccessType::AutoNumber:
    case AccessType::Currency:
    case AccessType::Single:
    case AccessType::Double:
    case AccessType::Decimal: return true;
    default: return false;
  }
}

bool IsTextType(AccessType type) {
  return type == AccessType::Text || type == AccessType::Memo || type == AccessType::Hyperlink;
}

bool FieldClassOf(AccessType type, FieldClass& fieldClass) {
  switch (type) {
    case AccessType::YesNo: fieldClass = FieldClass::Boolean; return true;
    case AccessType::Byte: fieldClass = FieldClass::Word; return true;
    case AccessType::Integer: fieldClass = FieldClass::Smallint; return true;
    case AccessType::LongInteger: fieldClass = FieldClass::Integer; return true;
    case AccessType::AutoNumber: fieldClass = FieldClass::AutoInc; return true;
    case AccessType::LargeNumber: fieldClass = FieldClass::Largeint; return true;
    case AccessType::Currency: fieldClass = FieldClass::BCD; return true;
    // A Decimal's scale is the expression's own, so not Currency's four places.
    case AccessType::Decimal: fieldClass = FieldClass::FMTBCD; return true;
    case AccessType::Single:
    case AccessType::Double: fieldClass = FieldClass::Float; return true;
    case AccessType::DateTime: fieldClass = FieldClass::DateTime; return true;
    case AccessType::Text: fieldClass = FieldClass::WideString; return true;
    case AccessType::Memo:
    case AccessType::Hyperlink: fieldClass = FieldClass::WideMemo; return true;
    case AccessType::Binary: fieldClass = FieldClass::VarBytes; return true;
    case AccessType::OleObject: fieldClass = FieldClass::Blob; return true;
    case AccessType::ReplicationId: fieldClass = FieldClass::Guid; return true;
    case AccessType::Unknown:
    case AccessType::Null: return false;
  }
  return false;
}

}  // namespace appweb::db
