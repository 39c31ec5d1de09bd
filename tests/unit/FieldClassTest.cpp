// The field-class ancestry that the serializer's tests rely on.
#include "db/FieldClass.h"

#include <gtest/gtest.h>

namespace appweb::db {
namespace {

// Each row gives a field class and the answers the four predicates must give; AutoInc and Smallint
// count as both integer and numeric, while Largeint, Currency and BCD are numeric but not integer.
TEST(FieldClass, AncestryDecidesTheTests) {
  struct Case {
    FieldClass c;
    bool isString, isInteger, isNumeric, isBlob;
  };
  // Boolean and DateTime answer false to all four, covering classes that fall in no group.
  const Case cases[] = {
      {FieldClass::WideString, true, false, false, false},
      {FieldClass::Guid, true, false, false, false},
      {FieldClass::AutoInc, false, true, true, false},
      {FieldClass::Smallint, false, true, true, false},
      {FieldClass::Largeint, false, false, true, false},
      {FieldClass::Currency, false, false, true, false},
      {FieldClass::BCD, false, false, true, false},
      {FieldClass::WideMemo, false, false, false, true},
      {FieldClass::Graphic, false, false, false, true},
      {FieldClass::Boolean, false, false, false, false},
      {FieldClass::DateTime, false, false, false, false},
  };
  for (const Case& k : cases) {
    // Labels any failure below with the class name, so one loop reports which row went wrong.
    SCOPED_TRACE(std::string(FieldClassName(k.c)));
    EXPECT_EQ(IsStringField(k.c), k.isString);
    EXPECT_EQ(IsIntegerField(k.c), k.isInteger);
    EXPECT_EQ(IsNumericField(k.c), k.isNumeric);
    EXPECT_EQ(IsBlobField(k.c), k.isBlob);
  }
}

}  // namespace
}  // namespace appweb::db
