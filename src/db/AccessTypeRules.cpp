// The rule table of Access types and its lookups: see AccessTypeRules.h.
#include "db/AccessTypeRules.h"

#include <algorithm>
#include <array>

#include "common/Text.h"

namespace appweb::db {
namespace {

using common::EqualsNoCase;
using T = AccessType;
using R = ResultRule;
using C = Coercion;

// Operands come in as ValueType gives them (an AutoNumber as a Long Integer, a
// Hyperlink as a Memo), so the sets need not name those two.
constexpr AccessTypeSet kNumber = Bit(T::YesNo) | Bit(T::Byte) | Bit(T::Integer) |
                                  Bit(T::LongInteger) | Bit(T::LargeNumber) | Bit(T::Currency) |
                                  Bit(T::Single) | Bit(T::Double) | Bit(T::Decimal);
constexpr AccessTypeSet kText = Bit(T::Text) | Bit(T::Memo);
constexpr AccessTypeSet kDate = Bit(T::DateTime);
constexpr AccessTypeSet kBinary = Bit(T::Binary) | Bit(T::OleObject);
constexpr AccessTypeSet kGuid = Bit(T::ReplicationId);
constexpr AccessTypeSet kAll = kNumber | kText | kDate | kBinary | kGuid;
constexpr AccessTypeSet kCurrency = Bit(T::Currency);
constexpr AccessTypeSet kDecimal = Bit(T::Decimal);

// Sources (see the header for the addresses).
constexpr std::string_view kPlus = "vba:plus-operator";
constexpr std::string_view kMinus = "vba:minus-operator";
constexpr std::string_view kTimes = "vba:operator (the * operator)";
constexpr std::string_view kSlash = "vba:forwardslash-operator";
constexpr std::string_view kBackslash = "vba:backslash-operator";
constexpr std::string_view kMod = "vba:mod-operator";
constexpr std::string_view kCaret = "vba:operator-caret (the ^ operator)";
constexpr std::string_view kAmpersand = "vba:ampersand-operator";
constexpr std::string_view kCompare = "vba:comparison-operators";
constexpr std::string_view kMismatch =
    "Access error 3464, \"Data type mismatch in criteria expression.\"";
constexpr std::string_view kDateType = "vba:date-data-type (a date is a number of days)";
constexpr std::string_view kConversions = "vba:type-conversion-functions";
constexpr std::string_view kVbaRule = "VBA rule";
constexpr std::string_view kSum = "kb:177360 (Sum keeps a Currency total; the total is a float)";
constexpr std::string_view kAggregates = "access-sql:sql-aggregate-functions";

// Rows for the four arithmetic operators that share one shape: numbers by the order,
// a text read as a number when the row runs, binary data refused.
#define APPWEB_ARITHMETIC(op, order, src)                                                     \
  TypeRule{op, kNumber, kNumber, order, T::Unknown, C::None, false, src},                    \
      TypeRule{op, kText, kNumber | kText, R::Fixed, T::Double, C::TextToNumber, true, src}, \
      TypeRule{op, kNumber, kText, R::Fixed, T::Double, C::TextToNumber, true, src}

constexpr TypeRule kRules[] = {
    // + adds numbers, joins texts, and moves a date by days.
    {"+", kNumber, kNumber, R::AddOrder, T::Unknown, C::None, false, kPlus},
    {"+", kText, kText, R::Joined, T::Unknown, C::None, false, kPlus},
    {"+", kDate, kNumber | kDate, R::Fixed, T::DateTime, C::None, false, kPlus},
    {"+", kNumber, kDate, R::Fixed, T::DateTime, C::None, false, kPlus},
    {"+", kText, kNumber, R::Fixed, T::Double, C::TextToNumber, true, kPlus},
    {"+", kNumber, kText, R::Fixed, T::Double, C::TextToNumber, true, kPlus},
    {"+", kText, kDate, R::Fixed, T::DateTime, C::TextToNumber, true, kVbaRule},
    {"+", kDate, kText, R::Fixed, T::DateTime, C::TextToNumber, true, kVbaRule},
    // - subtracts; a date minus a number is a date, a date minus a date a number of days.
    {"-", kNumber, kNumber, R::AddOrder, T::Unknown, C::None, false, kMinus},
    {"-", kDate, kDate, R::Fixed, T::Double, C::None, false, kMinus},
    {"-", kDate, kNumber, R::Fixed, T::DateTime, C::None, false, kMinus},
    {"-", kNumber, kDate, R::Fixed, T::DateTime, C::None, false, kMinus},
    {"-", kText, kNumber | kText, R::Fixed, T::Double, C::TextToNumber, true, kVbaRule},
    {"-", kNumber, kText, R::Fixed, T::Double, C::TextToNumber, true, kVbaRule},
    {"-", kDate, kText, R::Fixed, T::DateTime, C::TextToNumber, true, kVbaRule},
    {"-", kText, kDate, R::Fixed, T::DateTime, C::TextToNumber, true, kVbaRule},
    APPWEB_ARITHMETIC("*", R::MulOrder, kTimes),
    {"*", kDate, kNumber | kDate, R::Fixed, T::Double, C::None, false, kVbaRule},
    {"*", kNumber, kDate, R::Fixed, T::Double, C::None, false, kVbaRule},
    // "/" can divide by zero; "\" and Mod round to whole numbers first.
    {"/", kNumber, kNumber, R::DivideOrder, T::Unknown, C::None, true, kSlash},
    {"/", kText, kNumber | kText, R::Fixed, T::Double, C::TextToNumber, true, kSlash},
    {"/", kNumber, kText, R::Fixed, T::Double, C::TextToNumber, true, kSlash},
    {"/", kDate, kNumber | kDate, R::Fixed, T::Double, C::None, true, kVbaRule},
    {"/", kNumber, kDate, R::Fixed, T::Double, C::None, true, kVbaRule},
    {"\\", kNumber, kNumber, R::WholeOrder, T::Unknown, C::None, true, kBackslash},
    {"\\", kNumber | kText | kDate, kNumber | kText | kDate, R::Fixed, T::LongInteger, C::TextToNumber,
     true, kBackslash},
    {"MOD", kNumber, kNumber, R::WholeOrder, T::Unknown, C::None, true, kMod},
    {"MOD", kNumber | kText | kDate, kNumber | kText | kDate, R::Fixed, T::LongInteger, C::TextToNumber,
     true, kMod},
    {"^", kNumber | kText | kDate, kNumber | kText | kDate, R::Fixed, T::Double, C::TextToNumber,
     true, kCaret},
    // & joins the texts of any two values.
    {"&", kAll, kAll, R::Joined, T::Unknown, C::None, false, kAmpersand},
    // Comparisons (=, <>, <, >, <=, >=, and so Between and In) give a Boolean. Numbers
    // meet numbers and texts texts; a date meets a number as its serial and a text
    // that reads as a date; a number never meets a text.
    {"=", kNumber, kNumber, R::Fixed, T::YesNo, C::None, false, kCompare},
    {"=", kText | kGuid, kText | kGuid, R::Fixed, T::YesNo, C::None, false, kCompare},
    {"=", kDate, kDate, R::Fixed, T::YesNo, C::None, false, kCompare},
    {"=", kDate, kNumber, R::Fixed, T::YesNo, C::NumberToDate, false, kDateType},
    {"=", kNumber, kDate, R::Fixed, T::YesNo, C::NumberToDate, false, kDateType},
    {"=", kDate, kText, R::Fixed, T::YesNo, C::TextToDate, true, kVbaRule},
    {"=", kText, kDate, R::Fixed, T::YesNo, C::TextToDate, true, kVbaRule},
    {"=", kBinary, kBinary, R::Fixed, T::YesNo, C::None, false, kCompare},
    {"=", kAll, kAll, R::Fixed, T::YesNo, C::Mismatch, true, kMismatch},
    // Like matches the text of a value against a pattern.
    {"LIKE", kAll, kAll, R::Fixed, T::YesNo, C::None, false, "access-sql:like-operator"},
    // Aggregates: Count counts; Min, Max, First and Last keep the type; Sum and Avg keep
    // a Currency (and a Decimal), other numbers give a Double.
    {"Count", kAll, kAll, R::Fixed, T::LongInteger, C::None, false, kAggregates},
    {"Min", kAll, kAll, R::First, T::Unknown, C::None, false, kAggregates},
    {"Max", kAll, kAll, R::First, T::Unknown, C::None, false, kAggregates},
    {"First", kAll, kAll, R::First, T::Unknown, C::None, false, kAggregates},
    {"Last", kAll, kAll, R::First, T::Unknown, C::None, false, kAggregates},
    {"Sum", kCurrency | kDecimal, kAll, R::First, T::Unknown, C::None, false, kSum},
    {"Sum", kAll, kAll, R::Fixed, T::Double, C::None, false, kSum},
    {"Avg", kCurrency | kDecimal, kAll, R::First, T::Unknown, C::None, false, kSum},
    {"Avg", kAll, kAll, R::Fixed, T::Double, C::None, false, kAggregates},
    {"StDev", kAll, kAll, R::Fixed, T::Double, C::None, false, kAggregates},
    {"StDevP", kAll, kAll, R::Fixed, T::Double, C::None, false, kAggregates},
    {"Var", kAll, kAll, R::Fixed, T::Double, C::None, false, kAggregates},
    {"VarP", kAll, kAll, R::Fixed, T::Double, C::None, false, kAggregates},
    // Conversions: the function's name says the type.
    {"CBool", kAll, kAll, R::Fixed, T::YesNo, C::None, true, kConversions},
    {"CByte", kAll, kAll, R::Fixed, T::Byte, C::None, true, kConversions},
    {"CInt", kAll, kAll, R::Fixed, T::Integer, C::None, true, kConversions},
    {"CLng", kAll, kAll, R::Fixed, T::LongInteger, C::None, true, kConversions},
    {"CSng", kAll, kAll, R::Fixed, T::Single, C::None, true, kConversions},
    {"CDbl", kAll, kAll, R::Fixed, T::Double, C::None, true, kConversions},
    {"CCur", kAll, kAll, R::Fixed, T::Currency, C::None, true, kConversions},
    {"CDec", kAll, kAll, R::Fixed, T::Decimal, C::None, true, kConversions},
    {"CDate", kAll, kAll, R::Fixed, T::DateTime, C::None, true, kConversions},
    {"CStr", kAll, kAll, R::Fixed, T::Text, C::None, false, kConversions},
    {"CVar", kAll, kAll, R::First, T::Unknown, C::None, false, kConversions},
    {"Val", kAll, kAll, R::Fixed, T::Double, C::None, false, "vba:val-function"},
    {"Str", kAll, kAll, R::Fixed, T::Text, C::None, false, "vba:str-function"},
    // Choices: the branches' common type.
    {"IIf", kAll, kAll, R::Common, T::Unknown, C::None, false, "access:iif-function; VBA rule"},
    {"Switch", kAll, kAll, R::Common, T::Unknown, C::None, false, "vba:switch-function; VBA rule"},
    {"Choose", kAll, kAll, R::Common, T::Unknown, C::None, false, "vba:choose-function; VBA rule"},
    {"Nz", kAll, kAll, R::Common, T::Unknown, C::None, false,
     "access:nz-function (in a query, Nz(v) gives a zero-length text for Null)"},
    // Numbers: Abs, Int, Fix and Round keep the type; Sgn gives an Integer.
    {"Abs", kNumber | kDate, kAll, R::First, T::Unknown, C::None, false, "vba:abs-function"},
    {"Abs", kAll, kAll, R::Fixed, T::Double, C::None, true, "vba:abs-function"},
    {"Int", kNumber | kDate, kAll, R::First, T::Unknown, C::None, false, "vba:int-fix-functions"},
    {"Int", kAll, kAll, R::Fixed, T::Double, C::None, true, "vba:int-fix-functions"},
    {"Fix", kNumber | kDate, kAll, R::First, T::Unknown, C::None, false, "vba:int-fix-functions"},
    {"Fix", kAll, kAll, R::Fixed, T::Double, C::None, true, "vba:int-fix-functions"},
    {"Round", kNumber, kAll, R::First, T::Unknown, C::None, false, "vba:round-function; VBA rule"},
    {"Round", kAll, kAll, R::Fixed, T::Double, C::None, true, "vba:round-function; VBA rule"},
    {"Sgn", kAll, kAll, R::Fixed, T::Integer, C::None, true, "vba:sgn-function"},
    {"Sqr", kAll, kAll, R::Fixed, T::Double, C::None, true, "vba:sqr-function"},
    {"Exp", kAll, kAll, R::Fixed, T::Double, C::None, true, "vba:exp-function"},
    {"Log", kAll, kAll, R::Fixed, T::Double, C::None, true, "vba:log-function"},
    {"IsNumeric", kAll, kAll, R::Fixed, T::YesNo, C::None, false, "vba:isnumeric-function"},
    {"IsDate", kAll, kAll, R::Fixed, T::YesNo, C::None, false, "vba:isdate-function"},
    {"IsNull", kAll, kAll, R::Fixed, T::YesNo, C::None, false, "vba:isnull-function"},
    // Texts
    {"Len", kAll, kAll, R::Fixed, T::LongInteger, C::None, false, "vba:len-function"},
    {"InStr", kAll, kAll, R::Fixed, T::LongInteger, C::None, true, "vba:instr-function"},
    {"StrComp", kAll, kAll, R::Fixed, T::Integer, C::None, true, "vba:strcomp-function"},
    {"Asc", kAll, kAll, R::Fixed, T::Integer, C::None, true, "vba:asc-function"},
    {"AscW", kAll, kAll, R::Fixed, T::Integer, C::None, true, "vba:asc-function"},
    {"Left", kAll, kAll, R::Fixed, T::Text, C::None, true, "vba:left-function"},
    {"Right", kAll, kAll, R::Fixed, T::Text, C::None, true, "vba:right-function"},
    {"Mid", kAll, kAll, R::Fixed, T::Text, C::None, true, "vba:mid-function"},
    {"UCase", kAll, kAll, R::Fixed, T::Text, C::None, false, "vba:ucase-function"},
    {"LCase", kAll, kAll, R::Fixed, T::Text, C::None, false, "vba:lcase-function"},
    {"Trim", kAll, kAll, R::Fixed, T::Text, C::None, false, "vba:ltrim-rtrim-and-trim-functions"},
    {"LTrim", kAll, kAll, R::Fixed, T::Text, C::None, false, "vba:ltrim-rtrim-and-trim-functions"},
    {"RTrim", kAll, kAll, R::Fixed, T::Text, C::None, false, "vba:ltrim-rtrim-and-trim-functions"},
    {"Space", kAll, kAll, R::Fixed, T::Text, C::None, true, "vba:space-function"},
    {"String", kAll, kAll, R::Fixed, T::Text, C::None, true, "vba:string-function"},
    {"StrReverse", kAll, kAll, R::Fixed, T::Text, C::None, false, "vba:strreverse-function"},
    {"Replace", kAll, kAll, R::Fixed, T::Text, C::None, false, "vba:replace-function"},
    {"Chr", kAll, kAll, R::Fixed, T::Text, C::None, true, "vba:chr-function"},
    {"ChrW", kAll, kAll, R::Fixed, T::Text, C::None, true, "vba:chr-function"},
    {"Format", kAll, kAll, R::Fixed, T::Text, C::None, true, "vba:format-function-visual-basic-for-applications"},
    {"MonthName", kAll, kAll, R::Fixed, T::Text, C::None, true, "vba:monthname-function"},
    {"WeekdayName", kAll, kAll, R::Fixed, T::Text, C::None, true, "vba:weekdayname-function"},
    {"Partition", kAll, kAll, R::Fixed, T::Text, C::None, true, "access:partition-function"},
    // Dates: the parts are Integers, DateDiff a Long, the others dates.
    {"Year", kAll, kAll, R::Fixed, T::Integer, C::None, true, "vba:year-function"},
    {"Month", kAll, kAll, R::Fixed, T::Integer, C::None, true, "vba:month-function"},
    {"Day", kAll, kAll, R::Fixed, T::Integer, C::None, true, "vba:day-function"},
    {"Hour", kAll, kAll, R::Fixed, T::Integer, C::None, true, "vba:hour-function"},
    {"Minute", kAll, kAll, R::Fixed, T::Integer, C::None, true, "vba:minute-function"},
    {"Second", kAll, kAll, R::Fixed, T::Integer, C::None, true, "vba:second-function"},
    {"Weekday", kAll, kAll, R::Fixed, T::Integer, C::None, true, "vba:weekday-function"},
    {"DatePart", kAll, kAll, R::Fixed, T::Integer, C::None, true, "vba:datepart-function"},
    {"DateDiff", kAll, kAll, R::Fixed, T::LongInteger, C::None, true, "vba:datediff-function"},
    {"DateAdd", kAll, kAll, R::Fixed, T::DateTime, C::None, true, "vba:dateadd-function"},
    {"DateSerial", kAll, kAll, R::Fixed, T::DateTime, C::None, true, "vba:dateserial-function"},
    {"TimeSerial", kAll, kAll, R::Fixed, T::DateTime, C::None, true, "vba:timeserial-function"},
    {"DateValue", kAll, kAll, R::Fixed, T::DateTime, C::None, true, "vba:datevalue-function"},
    {"TimeValue", kAll, kAll, R::Fixed, T::DateTime, C::None, true, "vba:timevalue-function"},
    {"Date", kAll, kAll, R::Fixed, T::DateTime, C::None, false, "vba:date-function"},
    {"Now", kAll, kAll, R::Fixed, T::DateTime, C::None, false, "vba:now-function"},
    {"Time", kAll, kAll, R::Fixed, T::DateTime, C::None, false, "vba:time-function"},
};
#undef APPWEB_ARITHMETIC

// The comparison operators share the rows of "=".
std::string_view RowName(std::string_view op) {
  for (std::string_view c : {"<>", "<", ">", "<=", ">=", "BETWEEN", "IN"}) {
    if (EqualsNoCase(op, c)) return "=";
  }
  return op;
}

// Ranks in the orders of the VBA reference; -1 for a type outside them. The reference
// knows no 64-bit integer: a Large Number ranks after a Long and, like a Long, gives a
// Double with a Single (VBA rule).
int AddRank(AccessType t) {
  switch (t) {
    case T::YesNo: return 1;  // a Yes/No counts as an Integer (-1 or 0)
    case T::Byte: return 0;
    case T::Integer: return 1;
    case T::LongInteger: return 2;
    case T::LargeNumber: return 3;
    case T::Single: return 4;
    case T::Double: return 5;
    case T::Currency: return 6;
    case T::Decimal: return 7;
    default: return -1;
  }
}

int MulRank(AccessType t) {
  switch (t) {
    case T::Currency: return 5;
    case T::Double: return 6;
    default: return AddRank(t);
  }
}

AccessType Promote(AccessType t) { return t == T::YesNo ? T::Integer : t; }

AccessType ByOrder(AccessType a, AccessType b, int (*rank)(AccessType)) {
  const auto wholeAndSingle = [](AccessType x, AccessType y) {
    return x == T::Single && (y == T::LongInteger || y == T::LargeNumber);
  };
  if (wholeAndSingle(a, b) || wholeAndSingle(b, a)) return T::Double;
  return Promote(rank(a) >= rank(b) ? a : b);
}

bool Covers(AccessTypeSet set, AccessType t) { return (set & Bit(t)) != 0; }

AccessType Resolve(const TypeRule& row, AccessType a, AccessType b) {
  switch (row.result) {
    case R::Fixed: return row.type;
    case R::First: return a;
    case R::AddOrder: return ByOrder(a, b, AddRank);
    case R::MulOrder: return ByOrder(a, b, MulRank);
    case R::DivideOrder: {
      if (a == T::Decimal || b == T::Decimal) return T::Decimal;
      const auto small = [](AccessType t) {
        return t == T::Byte || t == T::Integer || t == T::Single || t == T::YesNo;
      };
      return small(a) && small(b) ? T::Single : T::Double;
    }
    case R::WholeOrder: {
      if (a == T::Byte && b == T::Byte) return T::Byte;
      const auto fits = [](AccessType t) { return t == T::Byte || t == T::Integer || t == T::YesNo; };
      if (fits(a) && fits(b)) return T::Integer;
      return a == T::LargeNumber || b == T::LargeNumber ? T::LargeNumber : T::LongInteger;
    }
    case R::Joined: return a == T::Memo || b == T::Memo ? T::Memo : T::Text;
    case R::Common: return CommonType(a, b);
  }
  return T::Unknown;
}

TypeOutcome Outcome(const TypeRule& row, AccessType a, AccessType b) {
  TypeOutcome out;
  out.type = Resolve(row, a, b);
  out.coercion = row.coercion;
  out.mayRaise = row.mayRaise;
  out.rule = &row;
  return out;
}

}  // namespace

std::span<const TypeRule> AccessTypeRules() { return kRules; }

AccessType CommonType(AccessType a, AccessType b) {
  a = ValueType(a);
  b = ValueType(b);
  if (a == b) return a;
  if (a == T::Null) return b;
  if (b == T::Null) return a;
  if (a == T::Unknown || b == T::Unknown) return T::Unknown;
  if (IsNumericType(a) && IsNumericType(b)) return ByOrder(a, b, AddRank);
  if (IsTextType(a) && IsTextType(b)) return T::Memo;
  if ((a == T::DateTime && IsNumericType(b)) || (b == T::DateTime && IsNumericType(a))) return T::Double;
  return T::Text;
}

TypeOutcome BinaryOutcome(std::string_view operation, AccessType left, AccessType right) {
  left = ValueType(left);
  right = ValueType(right);
  if (left == T::Unknown || right == T::Unknown) return {};
  // Null meets anything: the result is Null, typed as the other side would make it.
  if (left == T::Null && right == T::Null) return {T::Null, C::None, false, nullptr};
  if (left == T::Null) left = right;
  if (right == T::Null) right = left;
  const std::string_view name = RowName(operation);
  for (const TypeRule& row : kRules) {
    if (EqualsNoCase(row.operation, name) && Covers(row.left, left) && Covers(row.right, right)) {
      return Outcome(row, left, right);
    }
  }
  return {};
}

TypeOutcome FunctionOutcome(std::string_view function, std::span<const AccessType> args) {
  const AccessType first = args.empty() ? T::Null : ValueType(args[0]);
  for (const TypeRule& row : kRules) {
    if (!EqualsNoCase(row.operation, function)) continue;
    if (row.result == R::Common) {
      AccessType common = T::Null;
      for (AccessType a : args) common = CommonType(common, a);
      return Outcome(row, common, common);
    }
    if (first == T::Unknown && row.result != R::Fixed) return {};
    if (first == T::Null || first == T::Unknown || Covers(row.left, first)) {
      TypeOutcome out = Outcome(row, first, first);
      if (out.type == T::Null) out.type = T::Unknown;
      return out;
    }
  }
  return {};
}

}  // namespace appweb::db
