// The parser's token handling and the small helpers that write SQLite's text: quoting of
// names and texts, and Jet's -1/0 for conditions used as values.
#include <sqlite3.h>

#include "db/DbError.h"
#include "db/JetParser.h"

namespace appweb::db::jet {
namespace {

// Words of Jet SQL that cannot stand as bare names, with a few of SQLite's that would
// otherwise be taken for an alias and hide the real mistake ("FROM t LIMIT 5").
constexpr std::string_view kReserved[] = {
    "ALL",    "AND",     "AS",     "ASC",   "BETWEEN", "BY",        "CASE",    "CROSS",   "DESC",
    "DISTINCT", "DISTINCTROW", "EQV", "EXCEPT", "EXISTS", "FALSE", "FROM", "FULL",
    "GROUP",  "HAVING",  "IMP",    "IN",    "INNER",   "INTERSECT", "INTO",    "IS",
    "JOIN",   "LEFT",    "LIKE",   "LIMIT", "MOD",     "NOT",       "NULL",    "OFFSET",
    "ON",     "OR",      "ORDER",  "OUTER", "PERCENT", "RIGHT",     "SELECT",  "TOP",
    "TRUE",   "UNION",   "WHERE",  "WITH",  "XOR",     "ALIKE",
};

}  // namespace

bool IsReserved(std::string_view word) {
  for (std::string_view r : kReserved) {
    if (EqualsNoCase(word, r)) return true;
  }
  return false;
}

std::string QuoteName(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out.push_back('"');
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string QuoteBareWord(std::string_view word) {
  if (sqlite3_keyword_check(word.data(), static_cast<int>(word.size()))) return QuoteName(word);
  return std::string(word);
}

Expr AsValue(Expr e) {
  if (e.type != Type::Bool) return e;
  Expr v;
  v.sql = Cat({"-(", e.sql, ")"});
  v.type = Type::Number;
  v.atomic = false;
  v.depth = e.depth + 1;
  v.access = AccessType::YesNo;
  v.mayRaise = e.mayRaise;
  return v;
}

std::string Operand(const Expr& e) { return e.atomic ? e.sql : Cat({"(", e.sql, ")"}); }

void TooComplex() {
  throw DbError("Query is too complex: it nests expressions or sub-queries deeper than " +
                std::to_string(kMaxDepth) + " levels.");
}

void TooLong() {
  throw DbError("Query is too complex: its translation would be more than " +
                std::to_string(kMaxGrowth) + " times as long as its text, plus " +
                std::to_string(kGrowthMarginBytes / 1024) +
                " KiB (TOP n PERCENT repeats its query; nested ones double it each time).");
}

DepthGuard::DepthGuard(Parser& p) : parser_(p) {
  if (++parser_.depth_ > kMaxDepth) {
    --parser_.depth_;
    TooComplex();
  }
}

const Token& Parser::Peek(std::size_t ahead) {
  while (ahead_.size() <= ahead) {
    if (++*lexed_ > maxTokens_) TooComplex();
    ahead_.push_back(lex_.Next());
  }
  return ahead_[ahead];
}

Token Parser::Take() {
  Peek();
  Token t = std::move(ahead_.front());
  ahead_.pop_front();
  return t;
}

bool Parser::IsWord(const Token& t, std::string_view word) const {
  return t.kind == Tok::Word && EqualsNoCase(t.text, word);
}

bool Parser::AtWord(std::string_view word, std::size_t ahead) {
  return IsWord(Peek(ahead), word);
}

bool Parser::AtOp(std::string_view op, std::size_t ahead) {
  const Token& t = Peek(ahead);
  return t.kind == Tok::Op && t.text == op;
}

bool Parser::TakeWord(std::string_view word) {
  if (!AtWord(word)) return false;
  Take();
  return true;
}

bool Parser::TakeOp(std::string_view op) {
  if (!AtOp(op)) return false;
  Take();
  return true;
}

void Parser::ExpectWord(std::string_view word) {
  if (!TakeWord(word)) SyntaxError(Peek(), "expected " + std::string(word));
}

void Parser::ExpectOp(std::string_view op) {
  if (!TakeOp(op)) SyntaxError(Peek(), "expected '" + std::string(op) + "'");
}

void Parser::SyntaxError(const Token& at, std::string_view detail) {
  std::string msg = "Syntax error in query";
  if (!detail.empty()) msg += ": " + std::string(detail);
  // A select list is read by a parser of its own, whose text ends where the list does.
  if (at.kind == Tok::End && at.pos >= text_.size()) {
    msg += " at the end of the text.";
  } else {
    // Show the offending text as written, cut short.
    std::size_t n = 30;
    if (at.pos + n < text_.size()) {
      while (n > 1 && (static_cast<unsigned char>(text_[at.pos + n]) & 0xC0) == 0x80) --n;
    }
    std::string_view shown = text_.substr(at.pos, n);
    msg += " near '" + std::string(shown) + (text_.size() - at.pos > n ? "..." : "") +
           "' at position " + std::to_string(at.pos + 1) + ".";
  }
  throw DbError(msg, text_, at.kind == Tok::End ? text_.size() : at.pos);
}

}  // namespace appweb::db::jet
