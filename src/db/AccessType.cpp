// Names of the Access data types (see AccessType.h).
#include "db/AccessType.h"

namespace appweb::db {

std::string_view AccessTypeName(AccessType type) {
  switch (type) {
    case AccessType::Unknown: return "";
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

}  // namespace appweb::db
