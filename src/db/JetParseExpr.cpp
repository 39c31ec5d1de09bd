// The expression half of the Jet parser. Jet's operator precedence, from the loosest:
//   Imp; Eqv; Xor; Or; And; Not; comparisons (= <> < > <= >= Like Is Between In);
//   &; + -; Mod; \; * /; unary -; ^
// SQLite's differs ("||" binds tighter than "*"), so every operand that is not atomic is
// written in parentheses. Operators whose meaning differs in SQLite become calls of the
// jet_ functions that RegisterJetFunctions adds.
#include <algorithm>

#include "common/Text.h"
#include "db/AccessTypeRules.h"
#include "db/DbError.h"
#include "db/JetDates.h"
#include "db/JetParser.h"

namespace appweb::db::jet {
namespace {

constexpr int kComparePrec = 7;

// Jet compares texts without regard to case, whatever their source: a column, a literal,
// a function's result. SQLite would compare all but NOCASE columns byte by byte, so every
// comparison says its collation (it changes nothing between numbers).
constexpr std::string_view kNoCase = " COLLATE NOCASE";
constexpr int kPowerPrec = 14;

// A divisor written in digits that SQLite reads as an integer: neither 0 nor beyond
// 2^53, the whole numbers Jet's rounding through a double keeps as they are.
bool WholeDivisor(std::string_view sql) {
  if (sql.empty() || sql.size() > 16) return false;
  long long value = 0;
  for (const char c : sql) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value > 0 && value <= (1LL << 53);
}

// The precedence of a binary operator at t (0: t is none); op gets its canonical name.
int BinaryPrec(const Token& t, const Token& next, std::string& op) {
  if (t.kind == Tok::Op) {
    static const struct {
      std::string_view text;
      int prec;
    } ops[] = {{"^", kPowerPrec}, {"*", 12}, {"/", 12}, {"\\", 11}, {"+", 9},  {"-", 9},
               {"&", 8},          {"||", 8}, {"=", 7},  {"<>", 7}, {"<", 7},   {">", 7},  {"<=", 7},
               {">=", 7}};
    for (const auto& o : ops) {
      if (t.text == o.text) {
        op = o.text;
        return o.prec;
      }
    }
    return 0;
  }
  if (t.kind != Tok::Word) return 0;
  static const struct {
    std::string_view word;
    int prec;
  } words[] = {{"MOD", 10}, {"LIKE", 7}, {"ALIKE", 7}, {"IS", 7}, {"BETWEEN", 7}, {"IN", 7},
               {"AND", 5},  {"OR", 4},   {"XOR", 3},    {"EQV", 2}, {"IMP", 1}};
  for (const auto& w : words) {
    if (EqualsNoCase(t.text, w.word)) {
      op = w.word;
      return w.prec;
    }
  }
  if (EqualsNoCase(t.text, "NOT") && next.kind == Tok::Word &&
      (EqualsNoCase(next.text, "LIKE") || EqualsNoCase(next.text, "ALIKE") ||
       EqualsNoCase(next.text, "BETWEEN") || EqualsNoCase(next.text, "IN"))) {
    op = "NOT";
    return kComparePrec;
  }
  return 0;
}

// A condition: Jet's Boolean, SQLite's 1/0 until it is used as a value.
Expr Condition(std::string sql, int depth, bool mayRaise) {
  Expr e = Make(std::move(sql), Type::Bool, false, depth, AccessType::YesNo);
  e.mayRaise = mayRaise;
  return e;
}

// A number literal's type, as VBA types a literal: a whole number as the smallest of
// Integer and Long that holds it, anything else a Double.
AccessType NumberLiteralType(std::string_view text) {
  if (text.find_first_not_of("0123456789") != std::string_view::npos) return AccessType::Double;
  const std::string_view digits = text.substr(std::min(text.find_first_not_of('0'), text.size()));
  if (digits.size() > 10) return AccessType::Double;
  const long long v = digits.empty() ? 0 : std::stoll(std::string(digits));
  if (v <= 32767) return AccessType::Integer;
  return v <= 2147483647LL ? AccessType::LongInteger : AccessType::Double;
}

// A Single operand of arithmetic at single precision (CSng of its value).
void AtSinglePrecision(Expr& e) {
  if (e.access != AccessType::Single) return;
  e.sql = Cat({"jet_csng(", e.sql, ")"});
  e.atomic = true;
  e.column = false;
  e.depth += 1;
  e.concatArgs = 0;
}

// A date joined into a text is written as the grid writes it ("1996-07-04"), not in
// its stored form.
void DateAsText(Expr& e) {
  if (e.access != AccessType::DateTime) return;
  e.sql = Cat({"jet_datetext(", e.sql, ")"});
  e.atomic = true;
  e.depth += 1;
  e.access = AccessType::Text;
  e.type = Type::Text;
}

// A pattern SQLite's LIKE reads as Jet does: a text literal without a [character list].
bool PlainPattern(const Expr& pattern) {
  return pattern.type == Type::Text && pattern.atomic && pattern.sql.size() >= 2 &&
         pattern.sql.front() == '\'' && pattern.sql.find('[') == std::string::npos;
}

// A logical operand of Xor, Eqv and Imp: a condition as it is, a value as value <> 0.
std::string Truth(const Expr& e) {
  return e.type == Type::Bool ? Operand(e) : Cat({"(", Operand(e), " <> 0)"});
}

}  // namespace

Expr Make(std::string sql, Type type, bool atomic, int depth, AccessType access) {
  if (depth > kMaxDepth) TooComplex();
  Expr e;
  e.sql = std::move(sql);
  e.type = type;
  e.atomic = atomic;
  e.depth = depth;
  e.access = access;
  return e;
}

Expr Concat(std::string_view function, const Expr& l, const Expr& r, int depth) {
  // Jet's "&" joins texts with Null as empty. A chain a & b & c is one call: the
  // function takes any number of arguments, so a long chain does not nest.
  if (l.concatArgs > 0 && l.concatArgs < kMaxConcatArgs) {
    Expr e = l;
    e.sql.pop_back();
    e.sql += Cat({", ", r.sql, ")"});
    e.depth = std::max(l.depth, r.depth + 1);
    e.concatArgs = l.concatArgs + 1;
    if (e.depth > kMaxDepth) TooComplex();
    return e;
  }
  Expr e = Make(Cat({function, "(", l.sql, ", ", r.sql, ")"}), Type::Text, true, depth);
  e.concatArgs = 2;
  return e;
}

Expr Parser::Expression(int minPrec) {
  DepthGuard guard(*this);
  Expr left = Unary();
  for (;;) {
    std::string op;
    const int prec = BinaryPrec(Peek(), Peek(1), op);
    if (prec == 0 || prec < minPrec) return left;
    if (prec == kComparePrec) {
      left = Compare(std::move(left));
      continue;
    }
    Take();
    // Left-associative; a sign is always allowed at an operand (2^-1, a*-b).
    Expr right = Expression(prec + 1);
    left = Binary(op, std::move(left), std::move(right));
  }
}

Expr Parser::Unary() {
  if (AtOp("-") || AtOp("+")) {
    const bool minus = Take().text == "-";
    DepthGuard guard(*this);
    Expr e = Value(Expression(kPowerPrec));
    if (!minus) return e;
    // A blank after "-" so that two signs never read as SQLite's "--" comment.
    AccessType access = e.access;
    if (access == AccessType::YesNo || access == AccessType::Byte) access = AccessType::Integer;
    if (IsTextType(access) || access == AccessType::DateTime) access = AccessType::Double;
    Expr negated = Make(Cat({"- ", Operand(e)}), Type::Number, false, e.depth + 1, access);
    negated.mayRaise = e.mayRaise;
    return negated;
  }
  if (AtWord("NOT")) {
    Take();
    DepthGuard guard(*this);
    Expr e = Expression(kComparePrec);
    return Condition(Cat({"NOT ", Operand(e)}), e.depth + 1, e.mayRaise);
  }
  return Primary();
}

Expr Parser::Primary() {
  const Token t = Take();
  switch (t.kind) {
    case Tok::Number:
      return Make(t.text, Type::Number, true, 1, NumberLiteralType(t.text));
    case Tok::String: {
      Expr e = Make(common::QuotedStr(t.text), Type::Text, true, 1, AccessType::Text);
      e.literal = true;
      return e;
    }
    case Tok::Date: {
      const auto d = ParseDate(t.text);
      if (!d) {
        throw DbError("Syntax error in date in query expression '#" + t.text + "#' at position " +
                          std::to_string(t.pos + 1) + ".",
                      text_, t.pos);
      }
      if (server_) {
        return Make(Cat({"TIMESTAMP ", common::QuotedStr(StoredText(*d))}), Type::Date, true, 1,
                    AccessType::DateTime);
      }
      return Make(common::QuotedStr(StoredText(*d)), Type::Date, true, 1, AccessType::DateTime);
    }
    case Tok::Name:
      return NamePath(t);
    case Tok::Param:  // not Jet's; the engine says that it has no value
      if (server_) throw DbError("No value given for one or more required parameters.");
      return Make(t.text, Type::Unknown, true, 1);
    case Tok::Blob:
      return Make(server_ ? Cat({"decode('", t.text, "', 'hex')"}) : Cat({"X'", t.text, "'"}),
                  Type::Unknown, true, 1);
    case Tok::Op:
      if (t.text == "(") {
        if (AtWord("SELECT") || AtWord("TABLE")) {
          std::vector<ScopeColumn> columns;
          std::string sub = Cat({"(", Query(nullptr, &columns), ")"});
          ExpectOp(")");
          const bool typed = !columns.empty() && !columns[0].unexpanded;
          Expr e = Make(std::move(sub), typed ? TypeOfAccess(columns[0].type) : Type::Unknown, true,
                        depth_ + 1, typed ? columns[0].type : AccessType::Unknown);
          e.noCase = typed && columns[0].noCase;
          e.mayRaise = typed && columns[0].mayRaise;
          return e;
        }
        Expr e = Expression(1);
        ExpectOp(")");
        e.column = false;
        return e;
      }
      break;
    case Tok::Word:
      if (EqualsNoCase(t.text, "NULL")) return Make("NULL", Type::Unknown, true, 1, AccessType::Null);
      // Jet's Yes/No constants: True, Yes and On are -1; False, No and Off are 0. On a
      // server Yes/No is its boolean type: they are conditions there, which become -1
      // and 0 where a value is wanted.
      for (const char* word : {"TRUE", "YES", "ON"}) {
        if (!EqualsNoCase(t.text, word)) continue;
        return server_ ? Make("TRUE", Type::Bool, true, 1, AccessType::YesNo)
                       : Make("(-1)", Type::Number, true, 1, AccessType::YesNo);
      }
      for (const char* word : {"FALSE", "NO", "OFF"}) {
        if (!EqualsNoCase(t.text, word)) continue;
        return server_ ? Make("FALSE", Type::Bool, true, 1, AccessType::YesNo)
                       : Make("0", Type::Number, true, 1, AccessType::YesNo);
      }
      if (EqualsNoCase(t.text, "EXISTS")) {
        ExpectOp("(");
        if (!AtWord("SELECT")) SyntaxError(Peek(), "expected SELECT after EXISTS (");
        std::string sub = Cat({"EXISTS (", Query(), ")"});
        ExpectOp(")");
        Expr e = Condition(std::move(sub), depth_ + 1, false);
        e.atomic = true;
        return e;
      }
      if (EqualsNoCase(t.text, "CASE")) return Case();
      if (AtOp("(")) return Call(t);
      if (IsReserved(t.text)) break;
      return NamePath(t);
    case Tok::End:
      break;
  }
  SyntaxError(t, t.kind == Tok::End ? "an expression is missing" : std::string_view{});
}

// CASE [value] WHEN a THEN b ... [ELSE c] END, as SQLite writes it; Jet's own forms are
// IIf and Switch.
Expr Parser::Case() {
  std::string sql = "CASE";
  int depth = 1;
  AccessType common = AccessType::Null;
  bool mayRaise = false;
  auto part = [&](const char* word, bool condition) {
    Expr e = Expression(1);
    if (!condition) e = Value(std::move(e));
    depth = std::max(depth, e.depth + 1);
    mayRaise = mayRaise || e.mayRaise;
    if (std::string_view(word) == "THEN" || std::string_view(word) == "ELSE") {
      common = CommonType(common, e.access);
    }
    sql += Cat({" ", word, " ", e.sql});
  };
  if (!AtWord("WHEN")) part("", false);
  if (!AtWord("WHEN")) SyntaxError(Peek(), "expected WHEN");
  const bool simple = sql.size() > 4;
  while (TakeWord("WHEN")) {
    part("WHEN", !simple);
    ExpectWord("THEN");
    part("THEN", false);
  }
  if (TakeWord("ELSE")) part("ELSE", false);
  ExpectWord("END");
  sql += " END";
  if (common == AccessType::Null) common = AccessType::Unknown;
  Expr e = Make(std::move(sql), TypeOfAccess(common), true, depth, common);
  e.mayRaise = mayRaise;
  return e;
}

Expr Parser::NamePath(Token first) {
  std::vector<Token> tokens{std::move(first)};
  // Jet writes table!column as well as table.column.
  while ((AtOp(".") || AtOp("!")) &&
         (Peek(1).kind == Tok::Name || Peek(1).kind == Tok::Word)) {
    Take();
    tokens.push_back(Take());
  }
  std::string sql;
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& part = tokens[i];
    if (i > 0) sql += ".";
    if (server_) {
      sql += ServerNamePart(part, i + 1 == tokens.size());
    } else {
      sql += part.kind == Tok::Name ? QuoteName(part.text) : QuoteBareWord(part.text);
    }
    parts.push_back(part.text);
  }
  Expr e = Make(std::move(sql), Type::Unknown, true, 1);
  e.column = true;
  if (server_) e.type = ServerColumnType(parts.back());
  if (const ScopeColumn* c = Resolve(parts)) {
    e.access = c->type;
    if (const Type known = TypeOfAccess(c->type); known != Type::Unknown || !server_) e.type = known;
    if (server_ && c->type == AccessType::YesNo) e.type = Type::Bool;
    e.noCase = c->noCase;
    e.mayRaise = c->mayRaise;
    e.wholeOnly = c->wholeOnly;
  }
  return e;
}

Expr Parser::Compare(Expr left) {
  const Token t = Take();
  // On a server a Yes/No column compared with True or a condition stays a boolean.
  const bool boolLeft = server_ && left.type == Type::Bool;
  Expr l = boolLeft ? std::move(left) : Value(std::move(left));
  const std::string_view noCase = server_ ? std::string_view() : kNoCase;
  if (t.kind == Tok::Op) {
    if ((AtWord("ANY") || AtWord("SOME") || AtWord("ALL")) && AtOp("(", 1)) {
      // x = ANY (sub-query) is x IN (sub-query); x <> ALL (...) is x NOT IN (...).
      const bool all = AtWord("ALL");
      if ((t.text == "=" && !all) || (t.text == "<>" && all)) {
        Take();
        Take();
        if (!AtWord("SELECT")) SyntaxError(Peek(), "expected a sub-query");
        std::string sub = Query();
        ExpectOp(")");
        return Condition(Cat({Operand(Value(l)), noCase, all ? " NOT IN (" : " IN (", sub, ")"}),
                         std::max(l.depth, depth_) + 1, l.mayRaise);
      }
      SyntaxError(Peek(), "ANY, SOME and ALL work here only as = ANY and <> ALL");
    }
    Expr r = Expression(kComparePrec + 1);
    if (!(boolLeft && r.type == Type::Bool)) r = Value(std::move(r));
    if (boolLeft && r.type != Type::Bool) l = Value(std::move(l));
    Meet(t.text, l, r);
    const int depth = std::max(l.depth, r.depth) + 1;
    if (server_) {
      return Condition(Cat({ServerCompared(l, r), " ", t.text, " ", ServerCompared(r, l)}), depth,
                       l.mayRaise || r.mayRaise);
    }
    return Condition(Cat({Operand(l), " ", t.text, " ", Operand(r), kNoCase}), depth,
                     l.mayRaise || r.mayRaise);
  }
  bool negated = false;
  Token op = t;
  if (IsWord(t, "NOT")) {
    negated = true;
    op = Take();
  }
  const std::string no = negated ? " NOT" : "";
  if (boolLeft) l = Value(std::move(l));
  if (IsWord(op, "IS")) {
    const bool isNot = TakeWord("NOT");
    ExpectWord("NULL");
    return Condition(Cat({Operand(l), isNot ? " IS NOT NULL" : " IS NULL"}), l.depth + 1,
                     l.mayRaise);
  }
  if (IsWord(op, "LIKE") || IsWord(op, "ALIKE")) {
    // Jet's OLE DB dialect takes ANSI wildcards (% and _), as SQLite's LIKE does, and
    // ALike takes them in every mode. A [character list] ([A-C], [!A-C]) is Jet's own:
    // such a pattern, or one known only when the row runs, goes to jet_like.
    Expr r = Value(Expression(kComparePrec + 1));
    l.mayRaise = l.mayRaise || r.mayRaise;
    const int depth = std::max(l.depth, r.depth) + 1;
    if (server_) return Condition(ServerLike(l, r, negated), depth, l.mayRaise);
    DateAsText(l);
    if (PlainPattern(r)) return Condition(Cat({Operand(l), no, " LIKE ", Operand(r)}), depth, l.mayRaise);
    return Condition(Cat({negated ? "NOT " : "", "jet_like(", l.sql, ", ", r.sql, ")"}), depth,
                     l.mayRaise);
  }
  if (IsWord(op, "BETWEEN")) {
    Expr lo = Value(Expression(kComparePrec + 1));
    ExpectWord("AND");
    Expr hi = Value(Expression(kComparePrec + 1));
    Meet("BETWEEN", l, lo);
    Meet("BETWEEN", l, hi);
    return Condition(Cat({Operand(l), noCase, no, " BETWEEN ", Operand(lo), " AND ", Operand(hi)}),
                     std::max({l.depth, lo.depth, hi.depth}) + 1,
                     l.mayRaise || lo.mayRaise || hi.mayRaise);
  }
  // IN (list) or IN (sub-query)
  ExpectOp("(");
  std::string list;
  int depth = l.depth;
  bool mayRaise = l.mayRaise;
  if (AtWord("SELECT")) {
    list = Query();
    depth = std::max(depth, depth_);
  } else {
    std::vector<Expr> items;
    do {
      items.push_back(Value(Expression(1)));
      Meet("IN", l, items.back());
    } while (TakeOp(","));
    for (const Expr& item : items) {
      if (!list.empty()) list += ", ";
      list += item.sql;
      depth = std::max(depth, item.depth);
      mayRaise = mayRaise || item.mayRaise;
    }
  }
  ExpectOp(")");
  return Condition(Cat({Operand(l), noCase, no, " IN (", list, ")"}), depth + 1, mayRaise);
}

Expr Parser::Binary(const std::string& op, Expr left, Expr right) {
  const int depth = std::max(left.depth, right.depth) + 1;
  const bool raises = left.mayRaise || right.mayRaise;
  if (op == "AND" || op == "OR") {
    return Condition(Cat({Operand(left), " ", op, " ", Operand(right)}), depth, raises);
  }
  if (op == "XOR" || op == "EQV") {
    return Condition(Cat({Truth(left), op == "XOR" ? " <> " : " = ", Truth(right)}), depth, raises);
  }
  if (op == "IMP") return Condition(Cat({"NOT ", Truth(left), " OR ", Truth(right)}), depth, raises);
  Expr l = Value(std::move(left));
  Expr r = Value(std::move(right));
  if (op == "&") {
    const AccessType joined = l.access == AccessType::Memo || r.access == AccessType::Memo
                                  ? AccessType::Memo
                                  : AccessType::Text;
    const bool noCase = l.noCase || r.noCase;
    if (!server_) {
      DateAsText(r);
      DateAsText(l);  // a call being extended is a text already
    }
    Expr e = server_ ? ServerBinary(op, l, r, depth) : Concat("jet_concat", l, r, depth);
    e.access = joined;
    e.noCase = noCase;
    e.mayRaise = raises;
    return e;
  }
  if (op == "||") {  // SQLite's, at the level of "&": texts joined, Null gives Null
    Expr e = Make(Cat({Operand(l), " || ", Operand(r)}), Type::Text, false, depth, AccessType::Text);
    e.noCase = l.noCase || r.noCase;
    e.mayRaise = raises;
    return e;
  }
  // The other operators by the rule table: its result type, and the operands brought
  // together as its coercion says (a mismatch the types show is refused here).
  const TypeOutcome outcome = BinaryOutcome(op, l.access, r.access);
  Meet(op, l, r);
  // A Currency result is a Currency value, a whole number of ten-thousandths: Jet turns
  // a Single or Double operand into a Currency first and rounds the result to four
  // places, so that 192.5 * (1 - Discount) at 0.15 is 163.625, not 163.62500458955765.
  const auto floating = [](const Expr& e) {
    return e.access == AccessType::Single || e.access == AccessType::Double;
  };
  if (outcome.type == AccessType::Currency && (op == "+" || op == "-" || op == "*") &&
      (floating(l) || floating(r))) {
    if (floating(l)) l = AsCurrency(std::move(l));
    if (floating(r)) r = AsCurrency(std::move(r));
    return AsCurrency(Arithmetic(op, std::move(l), std::move(r), outcome));
  }
  return Arithmetic(op, std::move(l), std::move(r), outcome);
}

Expr Parser::AsCurrency(Expr e) const {
  if (!server_) AtSinglePrecision(e);  // a Single converts at its single value
  Expr c = Make(server_ ? ServerCurrency(e.sql) : Cat({"jet_ccur(", e.sql, ")"}), Type::Number, true,
                e.depth + 1, AccessType::Currency);
  c.mayRaise = e.mayRaise;
  return c;
}

Expr Parser::Arithmetic(const std::string& op, Expr l, Expr r, const TypeOutcome& outcome) {
  if (server_) {
    Expr e = ServerBinary(op, l, r, std::max(l.depth, r.depth) + 1);
    e.access = outcome.type;
    e.mayRaise = l.mayRaise || r.mayRaise || outcome.mayRaise;
    return e;
  }
  if (op == "+" || op == "-" || op == "*" || op == "/" || op == "\\" || op == "MOD" || op == "^") {
    // Jet computes with a Single at single precision: the 0.15 a Single column holds is
    // 0.150000005960464 in arithmetic, and so is a Single result the next operator takes.
    AtSinglePrecision(l);
    AtSinglePrecision(r);
  }
  auto make = [&](std::string sql, Type type, bool atomic) {
    Expr e = Make(std::move(sql), type, atomic, std::max(l.depth, r.depth) + 1, outcome.type);
    e.mayRaise = l.mayRaise || r.mayRaise || outcome.mayRaise;
    if (outcome.type != AccessType::Unknown) {
      const Type known = TypeOfAccess(outcome.type);
      if (known != Type::Unknown) e.type = known;
    }
    return e;
  };
  auto call = [&](const char* fn, Type type) {
    return make(Cat({fn, "(", l.sql, ", ", r.sql, ")"}), type, true);
  };
  if (op == "+") {
    if (l.type == Type::Number && r.type == Type::Number) {
      return make(Cat({Operand(l), " + ", Operand(r)}), Type::Number, false);
    }
    if ((l.type == Type::Text && r.type != Type::Date) || (r.type == Type::Text && l.type != Type::Date)) {
      // Texts: "+" joins, and Null on either side gives Null, as "||" does.
      Expr e = make(Cat({Operand(l), " || ", Operand(r)}), Type::Text, false);
      e.noCase = l.noCase || r.noCase;
      return e;
    }
    return call("jet_add", Type::Unknown);  // decided by the values' types at run time
  }
  if (op == "-") {
    if (l.type == Type::Number && r.type == Type::Number) {
      return make(Cat({Operand(l), " - ", Operand(r)}), Type::Number, false);
    }
    return call("jet_sub", Type::Unknown);  // dates as well as numbers
  }
  if (op == "*") return make(Cat({Operand(l), " * ", Operand(r)}), Type::Number, false);
  if (op == "/") return call("jet_div", Type::Number);
  // A table's rowid by a whole divisor: both sides are whole already, so SQLite's own
  // integer operators give Jet's answer, without a function call for every row (a Mod
  // in a join's condition). A rowid beyond 2^53 is taken exactly, where the call's way
  // through doubles would round it.
  if ((op == "\\" || op == "MOD") && l.wholeOnly && WholeDivisor(r.sql)) {
    return make(Cat({Operand(l), op == "MOD" ? " % " : " / ", Operand(r)}), Type::Number, false);
  }
  if (op == "\\") return call("jet_idiv", Type::Number);
  if (op == "MOD") return call("jet_mod", Type::Number);
  if (op == "^") return call("jet_pow", Type::Number);
  throw DbError("Syntax error in query: unknown operator " + op + ".");
}

}  // namespace appweb::db::jet
