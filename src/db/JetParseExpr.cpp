// The expression half of the Jet parser. Jet's operator precedence, from the loosest:
//   Imp; Eqv; Xor; Or; And; Not; comparisons (= <> < > <= >= Like Is Between In);
//   &; + -; Mod; \; * /; unary -; ^
// SQLite's differs ("||" binds tighter than "*"), so every operand that is not atomic is
// written in parentheses. Operators whose meaning differs in SQLite become calls of the
// jet_ functions that RegisterJetFunctions adds.
#include <algorithm>

#include "common/Text.h"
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
  } words[] = {{"MOD", 10}, {"LIKE", 7}, {"IS", 7}, {"BETWEEN", 7}, {"IN", 7},
               {"AND", 5},  {"OR", 4},   {"XOR", 3}, {"EQV", 2},   {"IMP", 1}};
  for (const auto& w : words) {
    if (EqualsNoCase(t.text, w.word)) {
      op = w.word;
      return w.prec;
    }
  }
  if (EqualsNoCase(t.text, "NOT") && next.kind == Tok::Word &&
      (EqualsNoCase(next.text, "LIKE") || EqualsNoCase(next.text, "BETWEEN") ||
       EqualsNoCase(next.text, "IN"))) {
    op = "NOT";
    return kComparePrec;
  }
  return 0;
}

Expr Make(std::string sql, Type type, bool atomic, int depth) {
  if (depth > kMaxDepth) TooComplex();
  Expr e;
  e.sql = std::move(sql);
  e.type = type;
  e.atomic = atomic;
  e.depth = depth;
  return e;
}

// A logical operand of Xor, Eqv and Imp: a condition as it is, a value as value <> 0.
std::string Truth(const Expr& e) {
  return e.type == Type::Bool ? Operand(e) : Cat({"(", Operand(e), " <> 0)"});
}

}  // namespace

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
    Expr e = AsValue(Expression(kPowerPrec));
    if (!minus) return e;
    // A blank after "-" so that two signs never read as SQLite's "--" comment.
    return Make(Cat({"- ", Operand(e)}), Type::Number, false, e.depth + 1);
  }
  if (AtWord("NOT")) {
    Take();
    DepthGuard guard(*this);
    Expr e = Expression(kComparePrec);
    return Make(Cat({"NOT ", Operand(e)}), Type::Bool, false, e.depth + 1);
  }
  return Primary();
}

Expr Parser::Primary() {
  const Token t = Take();
  switch (t.kind) {
    case Tok::Number:
      return Make(t.text, Type::Number, true, 1);
    case Tok::String:
      return Make(common::QuotedStr(t.text), Type::Text, true, 1);
    case Tok::Date: {
      const auto d = ParseDate(t.text);
      if (!d) {
        throw DbError("Syntax error in date in query expression '#" + t.text + "#' at position " +
                          std::to_string(t.pos + 1) + ".",
                      text_, t.pos);
      }
      return Make(common::QuotedStr(StoredText(*d)), Type::Date, true, 1);
    }
    case Tok::Name:
      return NamePath(t);
    case Tok::Param:  // not Jet's; the engine says that it has no value
      return Make(t.text, Type::Unknown, true, 1);
    case Tok::Blob:
      return Make(Cat({"X'", t.text, "'"}), Type::Unknown, true, 1);
    case Tok::Op:
      if (t.text == "(") {
        if (AtWord("SELECT") || AtWord("TABLE")) {
          std::string sub = Cat({"(", Query(), ")"});
          ExpectOp(")");
          return Make(std::move(sub), Type::Unknown, true, depth_ + 1);
        }
        Expr e = Expression(1);
        ExpectOp(")");
        e.column = false;
        return e;
      }
      break;
    case Tok::Word:
      if (EqualsNoCase(t.text, "NULL")) return Make("NULL", Type::Unknown, true, 1);
      if (EqualsNoCase(t.text, "TRUE")) return Make("(-1)", Type::Number, true, 1);
      if (EqualsNoCase(t.text, "FALSE")) return Make("0", Type::Number, true, 1);
      if (EqualsNoCase(t.text, "EXISTS")) {
        ExpectOp("(");
        if (!AtWord("SELECT")) SyntaxError(Peek(), "expected SELECT after EXISTS (");
        std::string sub = Cat({"EXISTS (", Query(), ")"});
        ExpectOp(")");
        return Make(std::move(sub), Type::Bool, true, depth_ + 1);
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
  auto part = [&](const char* word, bool condition) {
    Expr e = Expression(1);
    if (!condition) e = AsValue(std::move(e));
    depth = std::max(depth, e.depth + 1);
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
  return Make(std::move(sql), Type::Unknown, true, depth);
}

Expr Parser::NamePath(Token first) {
  std::string sql = first.kind == Tok::Name ? QuoteName(first.text) : QuoteBareWord(first.text);
  // Jet writes table!column as well as table.column.
  while ((AtOp(".") || AtOp("!")) &&
         (Peek(1).kind == Tok::Name || Peek(1).kind == Tok::Word)) {
    Take();
    const Token part = Take();
    sql += ".";
    sql += part.kind == Tok::Name ? QuoteName(part.text) : QuoteBareWord(part.text);
  }
  Expr e = Make(std::move(sql), Type::Unknown, true, 1);
  e.column = true;
  return e;
}

Expr Parser::Compare(Expr left) {
  const Token t = Take();
  const Expr l = AsValue(std::move(left));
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
        return Make(Cat({Operand(l), kNoCase, all ? " NOT IN (" : " IN (", sub, ")"}), Type::Bool,
                    false,
                    std::max(l.depth, depth_) + 1);
      }
      SyntaxError(Peek(), "ANY, SOME and ALL work here only as = ANY and <> ALL");
    }
    Expr r = AsValue(Expression(kComparePrec + 1));
    return Make(Cat({Operand(l), " ", t.text, " ", Operand(r), kNoCase}), Type::Bool, false,
                std::max(l.depth, r.depth) + 1);
  }
  bool negated = false;
  Token op = t;
  if (IsWord(t, "NOT")) {
    negated = true;
    op = Take();
  }
  const std::string no = negated ? " NOT" : "";
  if (IsWord(op, "IS")) {
    const bool isNot = TakeWord("NOT");
    ExpectWord("NULL");
    return Make(Cat({Operand(l), isNot ? " IS NOT NULL" : " IS NULL"}), Type::Bool, false, l.depth + 1);
  }
  if (IsWord(op, "LIKE")) {
    // Jet's OLE DB dialect takes ANSI wildcards (% and _), as SQLite's LIKE does.
    Expr r = AsValue(Expression(kComparePrec + 1));
    return Make(Cat({Operand(l), no, " LIKE ", Operand(r)}), Type::Bool, false,
                std::max(l.depth, r.depth) + 1);
  }
  if (IsWord(op, "BETWEEN")) {
    Expr lo = AsValue(Expression(kComparePrec + 1));
    ExpectWord("AND");
    Expr hi = AsValue(Expression(kComparePrec + 1));
    return Make(Cat({Operand(l), kNoCase, no, " BETWEEN ", Operand(lo), " AND ", Operand(hi)}),
                Type::Bool,
                false, std::max({l.depth, lo.depth, hi.depth}) + 1);
  }
  // IN (list) or IN (sub-query)
  ExpectOp("(");
  std::string list;
  int depth = l.depth;
  if (AtWord("SELECT")) {
    list = Query();
    depth = std::max(depth, depth_);
  } else {
    do {
      Expr item = AsValue(Expression(1));
      if (!list.empty()) list += ", ";
      list += item.sql;
      depth = std::max(depth, item.depth);
    } while (TakeOp(","));
  }
  ExpectOp(")");
  return Make(Cat({Operand(l), kNoCase, no, " IN (", list, ")"}), Type::Bool, false, depth + 1);
}

Expr Parser::Binary(const std::string& op, Expr left, Expr right) {
  const int depth = std::max(left.depth, right.depth) + 1;
  if (op == "AND" || op == "OR") {
    return Make(Cat({Operand(left), " ", op, " ", Operand(right)}), Type::Bool, false, depth);
  }
  if (op == "XOR" || op == "EQV") {
    return Make(Cat({Truth(left), op == "XOR" ? " <> " : " = ", Truth(right)}), Type::Bool, false,
                depth);
  }
  if (op == "IMP") {
    return Make(Cat({"NOT ", Truth(left), " OR ", Truth(right)}), Type::Bool, false, depth);
  }
  const Expr l = AsValue(std::move(left));
  const Expr r = AsValue(std::move(right));
  auto call = [&](const char* fn, Type type) {
    return Make(Cat({fn, "(", l.sql, ", ", r.sql, ")"}), type, true, depth);
  };
  if (op == "&") {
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
    Expr e = call("jet_concat", Type::Text);
    e.concatArgs = 2;
    return e;
  }
  if (op == "||") {  // SQLite's, at the level of "&": texts joined, Null gives Null
    return Make(Cat({Operand(l), " || ", Operand(r)}), Type::Text, false, depth);
  }
  if (op == "+") {
    if (l.type == Type::Number && r.type == Type::Number) {
      return Make(Cat({Operand(l), " + ", Operand(r)}), Type::Number, false, depth);
    }
    if (l.type == Type::Text || r.type == Type::Text) {
      // A text on either side: "+" joins, and Null on either side gives Null, as "||" does.
      return Make(Cat({Operand(l), " || ", Operand(r)}), Type::Text, false, depth);
    }
    return call("jet_add", Type::Unknown);  // decided by the values' types at run time
  }
  if (op == "-") {
    if (l.type == Type::Number && r.type == Type::Number) {
      return Make(Cat({Operand(l), " - ", Operand(r)}), Type::Number, false, depth);
    }
    return call("jet_sub", Type::Unknown);  // dates as well as numbers
  }
  if (op == "*") return Make(Cat({Operand(l), " * ", Operand(r)}), Type::Number, false, depth);
  if (op == "/") return call("jet_div", Type::Number);
  if (op == "\\") return call("jet_idiv", Type::Number);
  if (op == "MOD") return call("jet_mod", Type::Number);
  if (op == "^") return call("jet_pow", Type::Number);
  throw DbError("Syntax error in query: unknown operator " + op + ".");
}

}  // namespace appweb::db::jet
