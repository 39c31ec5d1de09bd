// Jet's built-in functions as the translator writes them: a few become SQLite
// expressions (IIf, Switch, Choose, Nz, IsNull), the others calls of the jet_ functions
// that RegisterJetFunctions adds. A name Jet does not define (Count, Sum, Avg, Min, Max,
// or one of SQLite's own) is written as it is, for the engine to resolve.
#include <algorithm>

#include "db/AccessTypeRules.h"
#include "db/DbError.h"
#include "db/JetParser.h"

namespace appweb::db::jet {
namespace {

enum class Form { Call, IIf, Switch, Choose, Nz, IsNull, DateText };

struct Function {
  std::string_view name;   // as Jet spells it; matched without regard to case
  int minArgs, maxArgs;    // maxArgs -1: any number
  std::string_view sql;    // the function the translation calls
  Type type;
  Form form = Form::Call;
};

constexpr Function kFunctions[] = {
    {"IIf", 3, 3, "", Type::Unknown, Form::IIf},
    {"Switch", 2, -1, "", Type::Unknown, Form::Switch},
    {"Choose", 2, -1, "", Type::Unknown, Form::Choose},
    {"Nz", 1, 2, "", Type::Unknown, Form::Nz},
    {"IsNull", 1, 1, "", Type::Bool, Form::IsNull},
    {"IsNumeric", 1, 1, "jet_isnumeric", Type::Number},
    {"IsDate", 1, 1, "jet_isdate", Type::Number},
    // Texts
    {"Len", 1, 1, "jet_len", Type::Number},
    {"Left", 2, 2, "jet_left", Type::Text},
    {"Right", 2, 2, "jet_right", Type::Text},
    {"Mid", 2, 3, "jet_mid", Type::Text},
    {"InStr", 2, 4, "jet_instr", Type::Number},
    {"UCase", 1, 1, "jet_ucase", Type::Text},
    {"LCase", 1, 1, "jet_lcase", Type::Text},
    {"Trim", 1, 1, "jet_trim", Type::Text},
    {"LTrim", 1, 1, "jet_ltrim", Type::Text},
    {"RTrim", 1, 1, "jet_rtrim", Type::Text},
    {"Space", 1, 1, "jet_space", Type::Text},
    {"String", 2, 2, "jet_string", Type::Text},
    {"StrComp", 2, 3, "jet_strcomp", Type::Number},
    {"StrReverse", 1, 1, "jet_strreverse", Type::Text},
    {"Replace", 3, 3, "replace", Type::Text},
    {"Chr", 1, 1, "jet_chr", Type::Text},
    {"ChrW", 1, 1, "jet_chrw", Type::Text},
    {"Asc", 1, 1, "jet_asc", Type::Number},
    {"AscW", 1, 1, "jet_ascw", Type::Number},
    // Dates
    {"Year", 1, 1, "jet_year", Type::Number},
    {"Month", 1, 1, "jet_month", Type::Number},
    {"Day", 1, 1, "jet_day", Type::Number},
    {"Hour", 1, 1, "jet_hour", Type::Number},
    {"Minute", 1, 1, "jet_minute", Type::Number},
    {"Second", 1, 1, "jet_second", Type::Number},
    {"Weekday", 1, 2, "jet_weekday", Type::Number},
    {"Date", 0, 0, "jet_date", Type::Date},
    {"Now", 0, 0, "jet_now", Type::Date},
    {"Time", 0, 0, "jet_time", Type::Date},
    {"DateAdd", 3, 3, "jet_dateadd", Type::Date},
    {"DateDiff", 3, 5, "jet_datediff", Type::Number},
    {"DatePart", 2, 4, "jet_datepart", Type::Number},
    {"DateSerial", 3, 3, "jet_dateserial", Type::Date},
    {"TimeSerial", 3, 3, "jet_timeserial", Type::Date},
    {"DateValue", 1, 1, "jet_datevalue", Type::Date},
    {"TimeValue", 1, 1, "jet_timevalue", Type::Date},
    {"MonthName", 1, 2, "jet_monthname", Type::Text},
    {"WeekdayName", 1, 3, "jet_weekdayname", Type::Text},
    {"Format", 1, 4, "jet_format", Type::Text},
    {"Partition", 4, 4, "jet_partition", Type::Text},
    // Conversions and numbers
    {"CStr", 1, 1, "jet_cstr", Type::Text, Form::DateText},
    {"Str", 1, 1, "jet_str", Type::Text, Form::DateText},
    {"CInt", 1, 1, "jet_cint", Type::Number},
    {"CLng", 1, 1, "jet_clng", Type::Number},
    {"CByte", 1, 1, "jet_cbyte", Type::Number},
    {"CBool", 1, 1, "jet_cbool", Type::Number},
    {"CDbl", 1, 1, "jet_cdbl", Type::Number},
    {"CSng", 1, 1, "jet_csng", Type::Number},
    {"CCur", 1, 1, "jet_ccur", Type::Number},
    {"CDate", 1, 1, "jet_cdate", Type::Date},
    {"Val", 1, 1, "jet_val", Type::Number},
    {"Abs", 1, 1, "jet_abs", Type::Number},
    {"Int", 1, 1, "jet_int", Type::Number},
    {"Fix", 1, 1, "jet_fix", Type::Number},
    {"Round", 1, 2, "jet_round", Type::Number},
    {"Sgn", 1, 1, "jet_sgn", Type::Number},
    {"Sqr", 1, 1, "jet_sqr", Type::Number},
    {"Exp", 1, 1, "jet_exp", Type::Number},
    {"Log", 1, 1, "jet_log", Type::Number},
    // Aggregates that SQLite lacks (Count, Sum, Avg, Min and Max are its own)
    {"First", 1, 1, "jet_first", Type::Unknown},
    {"Last", 1, 1, "jet_last", Type::Unknown},
    {"StDev", 1, 1, "jet_stdev", Type::Number},
    {"StDevP", 1, 1, "jet_stdevp", Type::Number},
    {"Var", 1, 1, "jet_var", Type::Number},
    {"VarP", 1, 1, "jet_varp", Type::Number},
};

const Function* Find(std::string_view name) {
  // Left$, Mid$, Format$, ...: the "$" forms of the functions that give a text.
  const bool dollar = !name.empty() && name.back() == '$';
  if (dollar) name.remove_suffix(1);
  for (const Function& f : kFunctions) {
    if (EqualsNoCase(f.name, name)) return dollar && f.type != Type::Text ? nullptr : &f;
  }
  return nullptr;
}

std::string ArityText(const Function& f) {
  if (f.maxArgs < 0) return "at least " + std::to_string(f.minArgs);
  if (f.minArgs == f.maxArgs) return std::to_string(f.minArgs);
  return std::to_string(f.minArgs) + " to " + std::to_string(f.maxArgs);
}

}  // namespace

// CAST(value AS type), as SQLite writes it; Jet's own forms are CStr, CLng, CDbl, ...
Expr Parser::Cast() {
  ExpectOp("(");
  Expr e = Value(Expression(1));
  ExpectWord("AS");
  std::string type;
  while (Peek().kind == Tok::Word || Peek().kind == Tok::Number ||
         (Peek().kind == Tok::Op && (Peek().text == "(" || Peek().text == ","))) {
    const Token t = Take();
    if (!type.empty() && t.kind == Tok::Word) type += ' ';
    type += t.text;
    if (t.text == "(") {
      while (!AtOp(")") && Peek().kind != Tok::End) type += Take().text;
      ExpectOp(")");
      type += ')';
    }
  }
  if (type.empty()) SyntaxError(Peek(), "expected a type name after AS");
  ExpectOp(")");
  Expr cast;
  cast.sql = Cat({"CAST(", e.sql, " AS ", type, ")"});
  cast.depth = e.depth + 1;
  return cast;
}

Expr Parser::Call(const Token& name) {
  if (EqualsNoCase(name.text, "CAST")) return Cast();
  ExpectOp("(");
  const Function* f = Find(name.text);
  if (!f && IsReserved(name.text)) SyntaxError(name);
  std::vector<Expr> args;
  int depth = 1;
  if (!f && AtOp("*") && AtOp(")", 1)) {  // Count(*)
    Take();
    Take();
    if (server_ && !EqualsNoCase(name.text, "Count")) SyntaxError(name, "only Count takes *");
    Expr e;
    e.sql = Cat({name.text, "(*)"});
    e.type = Type::Number;
    e.access = AccessType::LongInteger;
    return e;
  }
  // Count(DISTINCT x) and the like: SQLite's, for its own aggregates.
  const bool distinct = !f && AtWord("DISTINCT") && !AtOp(")", 1);
  if (distinct) Take();
  if (!TakeOp(")")) {
    do {
      args.push_back(Expression(1));
      depth = std::max(depth, args.back().depth + 1);
    } while (TakeOp(","));
    ExpectOp(")");
  }
  if (depth > kMaxDepth) TooComplex();
  const int n = static_cast<int>(args.size());
  if (f && (n < f->minArgs || (f->maxArgs >= 0 && n > f->maxArgs) ||
            (f->form == Form::Switch && n % 2 != 0))) {
    throw DbError("Wrong number of arguments used with function " + std::string(f->name) +
                  " in query expression: it takes " + ArityText(*f) +
                  (f->form == Form::Switch ? " (in pairs)" : "") + ", not " + std::to_string(n) +
                  ".");
  }
  auto value = [&](std::size_t i) { return Value(args[i]).sql; };
  auto list = [&](std::size_t from) {
    std::string s;
    for (std::size_t i = from; i < args.size(); ++i) {
      if (i > from) s += ", ";
      s += value(i);
    }
    return s;
  };
  // The result's type by the rule table: Jet's functions and SQLite's aggregates alike
  // (Sum, Avg, Min, Max, Count); a name the table does not hold gives Unknown.
  std::string_view plain = name.text;
  if (!plain.empty() && plain.back() == '$') plain.remove_suffix(1);
  std::vector<AccessType> types;
  std::size_t from = 0, step = 1;
  if (f && f->form == Form::IIf) from = 1;
  if (f && f->form == Form::Choose) from = 1;
  if (f && f->form == Form::Switch) from = 1, step = 2;
  for (std::size_t i = from; i < args.size(); i += step) types.push_back(AsValue(args[i]).access);
  if (f && f->form == Form::Nz && n == 1) types.push_back(AccessType::Text);
  const TypeOutcome outcome = FunctionOutcome(plain, types);
  Expr e;
  e.depth = depth;
  e.atomic = true;
  e.access = outcome.type;
  e.type = TypeOfAccess(outcome.type);
  e.mayRaise = outcome.mayRaise;
  for (const Expr& a : args) e.mayRaise = e.mayRaise || a.mayRaise;
  // Min, Max, First and Last give one of their values: its column's comparison rule too.
  if (outcome.rule != nullptr && outcome.rule->result == ResultRule::First && n == 1) {
    e.noCase = args[0].noCase;
  }
  if (server_) {
    // The server's text, with the type the rule table gives the call.
    Expr call = ServerCall(name, args, distinct, depth);
    call.access = e.access;
    call.mayRaise = e.mayRaise;
    call.noCase = e.noCase;
    if (call.type == Type::Unknown) call.type = e.type;
    return call;
  }
  if (!f) {
    e.sql = Cat({name.text, distinct ? "(DISTINCT " : "(", list(0), ")"});
    return e;
  }
  if (e.type == Type::Unknown) e.type = f->type;
  switch (f->form) {
    case Form::Call:
      e.sql = Cat({f->sql, "(", list(0), ")"});
      break;
    case Form::IIf: {
      const Expr a = Value(args[1]), b = Value(args[2]);
      e.sql = Cat({"CASE WHEN ", args[0].sql, " THEN ", a.sql, " ELSE ", b.sql, " END"});
      e.type = a.type == b.type ? a.type : Type::Unknown;
      break;
    }
    case Form::Switch:  // the value of the first true condition; Null when none is
      e.sql = "CASE";
      for (std::size_t i = 0; i < args.size(); i += 2) {
        e.sql += Cat({" WHEN ", args[i].sql, " THEN ", value(i + 1)});
      }
      e.sql += " END";
      break;
    case Form::Choose:  // the index-th of the choices, the index rounded; Null outside
      e.sql = Cat({"CASE jet_round(", value(0), ")"});
      for (std::size_t i = 1; i < args.size(); ++i) {
        e.sql += Cat({" WHEN ", std::to_string(i), " THEN ", value(i)});
      }
      e.sql += " END";
      break;
    case Form::Nz:  // in a query Jet gives the empty text for Null unless told otherwise
      e.sql = Cat({"COALESCE(", value(0), ", ", n == 2 ? value(1) : std::string("''"), ")"});
      break;
    case Form::IsNull:
      e.sql = Cat({Operand(Value(args[0])), " IS NULL"});
      e.atomic = false;
      e.type = Type::Bool;
      break;
    case Form::DateText:  // a date as the grid writes it, not in its stored form
      e.sql = Cat({AsValue(args[0]).access == AccessType::DateTime ? "jet_datetext" : f->sql, "(",
                   list(0), ")"});
      break;
  }
  return e;
}

}  // namespace appweb::db::jet
