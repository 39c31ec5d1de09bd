// The rule table of Access types: for each operator, aggregate, function and conversion
// of Jet SQL, which operand types give which result type, and how the operands meet
// (taken as they are, converted when the row is evaluated, or refused before the
// statement runs with Jet's "Data type mismatch in criteria expression."). One table
// serves both the typing of computed columns and the coercion matrix of comparisons and
// arithmetic, so the two cannot disagree. Backend-neutral: the SQLite backend, the
// Access file's saved queries and the PostgreSQL backend all type through it.
//
// Every row names its source: a page of Microsoft's VBA language reference
// ("vba:plus-operator" is https://learn.microsoft.com/office/vba/language/reference/
// user-interface-help/plus-operator), of its Access SQL reference ("access-sql:..."
// under https://learn.microsoft.com/office/vba/access/concepts/criteria-expressions/),
// of Access's function reference ("access:..." under https://support.microsoft.com/
// office/), a knowledge-base article ("kb:177360"), or, where no page settles the row,
// "VBA rule": the rule VBA applies to the same operands.
//
// Threads: pure functions over constant tables, safe from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "db/AccessType.h"

namespace appweb::db {

// A set of Access types, one bit per type.
using AccessTypeSet = std::uint32_t;
constexpr AccessTypeSet Bit(AccessType t) { return AccessTypeSet{1} << static_cast<int>(t); }

// How the operands of a binary operation are brought together.
enum class Coercion : std::uint8_t {
  None,          // taken as they are
  TextToNumber,  // a text operand must read as a number when the row is evaluated
  TextToDate,    // a text operand must read as a date when the row is evaluated
  NumberToDate,  // a number operand is a date serial (days since 30 Dec 1899)
  Mismatch,      // the types cannot meet: refused before the statement runs
};

// How a rule's result type is found.
enum class ResultRule : std::uint8_t {
  Fixed,       // the row's own type
  First,       // the first operand's type
  AddOrder,    // the more precise in the order of + and -: Byte, Integer, Long Integer,
               // Large Number, Single, Double, Currency, Decimal; a Single with a Long
               // Integer or a Large Number gives a Double
  MulOrder,    // the same in the order of *: ..., Single, Currency, Double, Decimal
  DivideOrder, // Single when both are Byte, Integer or Single; Decimal with a Decimal;
               // else Double
  WholeOrder,  // Byte when both are Byte, Integer when both fit in Integer, a Large
               // Number with a Large Number, else Long Integer
  Joined,      // Memo when either is Memo, else Text
  Common,      // the common type of the operands (CommonType)
};

struct TypeRule {
  std::string_view operation;  // an operator ("+", "=") or a function as Jet spells it
  AccessTypeSet left;          // types of the first operand the row covers
  AccessTypeSet right;         // types of the second (all types for a function)
  ResultRule result;
  AccessType type;             // the result for ResultRule::Fixed
  Coercion coercion;
  bool mayRaise;               // the operation can raise an error for some row
  std::string_view source;     // where the row comes from (see the header comment)
};

// The whole table, in the order it is searched.
std::span<const TypeRule> AccessTypeRules();

// The outcome of an operation on operands of the given types.
struct TypeOutcome {
  AccessType type = AccessType::Unknown;
  Coercion coercion = Coercion::None;
  bool mayRaise = false;
  const TypeRule* rule = nullptr;  // the row that decided; null when an operand is Unknown
};

// The first row for `operation` (names compared without regard to case) that covers
// the operand types. An Unknown operand gives Unknown, taken as it is (the values
// decide at run time); a Null operand takes the other operand's type. Operations the
// table does not hold give Unknown.
TypeOutcome BinaryOutcome(std::string_view operation, AccessType left, AccessType right);
// For a function, an aggregate or a conversion: decided by its first argument; the
// Common rule takes the common type of the arguments from `commonFrom` on (IIf's
// branches, Switch's values, ...), which the caller passes in `args`.
TypeOutcome FunctionOutcome(std::string_view function, std::span<const AccessType> args);

// The type that values of both types share, as IIf, Switch, Choose, Nz and UNION give
// it (VBA rule): the same type; Null gives way; numbers the more precise in the order
// of + ; dates with dates; anything with a text a text; Unknown stays Unknown.
AccessType CommonType(AccessType a, AccessType b);

// The message Jet gives for a mismatch, before or while the statement runs.
inline constexpr std::string_view kDataTypeMismatch = "Data type mismatch in criteria expression.";

}  // namespace appweb::db
