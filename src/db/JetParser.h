// The Jet SQL parser: recursive descent for statements, precedence climbing for
// expressions, emitting SQLite's SQL as it goes. Every expression carries what is
// statically known of its type, which decides how "+" and "&" are written, and whether
// it is a condition (Jet's True is -1, SQLite's is 1).
//
// Threads: a parser belongs to one translation; no shared state.
#pragma once

#include <cstddef>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "db/JetLexer.h"

namespace appweb::db::jet {

// What is known of an expression's value before it runs.
enum class Type {
  Unknown,  // a column, a parameter of the data: decided at run time
  Text,     // a text literal, a text function, a concatenation
  Number,   // a number literal, arithmetic, a numeric function
  Date,     // a #date# literal or a date function: the stored text form
  Bool,     // a comparison or a logical operator: SQLite's 1/0, not yet Jet's -1/0
};

struct Expr {
  std::string sql;
  Type type = Type::Unknown;
  bool atomic = true;   // can stand as an operand without parentheses
  bool column = false;  // a plain column reference (keeps its own name in a result)
  int concatArgs = 0;   // > 0: a call of jet_concat with that many arguments, which "&"
                        // may extend with more
  int depth = 1;        // nesting of the emitted expression
};

// A translation may grow its text (TOP n PERCENT repeats its query to count it); a
// query text longer than this many times the input's size, plus a margin, is refused
// (TooLong), before it is built.
constexpr std::size_t kMaxGrowth = 8;
constexpr std::size_t kGrowthMarginBytes = 64 * 1024;

// The longest text the translation of an input of inputBytes may build.
constexpr std::size_t MaxTranslationBytes(std::size_t inputBytes) {
  return kMaxGrowth * inputBytes + kGrowthMarginBytes;
}

// Most arguments of one jet_concat call; longer "&" chains nest calls of this size.
// SQLite allows 127 arguments by default.
constexpr int kMaxConcatArgs = 100;

// Deepest nesting of expressions and sub-queries a query may have. Jet refuses far less
// ("query too complex"); the limit keeps the stack and the work bounded for any input.
constexpr int kMaxDepth = 256;

class Parser {
 public:
  explicit Parser(std::string_view text)
      : lex_(text), text_(text), maxBytes_(MaxTranslationBytes(text.size())) {}

  // Translates the query at the start of the text. What follows a ";" after it is handed
  // on unchanged (after the ";") for the engine's one-statement check to refuse. Throws
  // DbError on text it cannot read.
  std::string Statement();

 private:
  friend class DepthGuard;
  struct Member;
  struct SelectItem;

  // Statements (JetParseSelect.cpp). *simple is set when the query is one SELECT without
  // TOP or ORDER BY, which may stand in a UNION as it is.
  std::string Query(bool* simple = nullptr);
  Member QueryMember();
  Member SelectCore();
  std::string SelectList(std::vector<SelectItem>& items);
  std::string FromList();
  std::string TableRef();
  std::string TablePrimary();
  std::string OptionalAlias();
  std::string OrderList();
  std::string ValuesRows();

  // Expressions (JetParseExpr.cpp).
  Expr Expression(int minPrec = 0);
  Expr Unary();
  Expr Primary();
  Expr Case();
  Expr Cast();
  Expr NamePath(Token first);
  Expr Compare(Expr left);
  Expr Binary(const std::string& op, Expr left, Expr right);
  Expr Call(const Token& name);

  // Tokens (JetEmit.cpp).
  const Token& Peek(std::size_t ahead = 0);
  Token Take();
  bool IsWord(const Token& t, std::string_view word) const;
  bool AtWord(std::string_view word, std::size_t ahead = 0);
  bool AtOp(std::string_view op, std::size_t ahead = 0);
  bool TakeWord(std::string_view word);
  bool TakeOp(std::string_view op);
  void ExpectWord(std::string_view word);
  void ExpectOp(std::string_view op);
  [[noreturn]] void SyntaxError(const Token& at, std::string_view detail = {});

  Lexer lex_;
  std::string_view text_;
  std::deque<Token> ahead_;
  int depth_ = 0;  // current nesting of the recursive descent
  std::size_t maxBytes_;  // longest query text a translation may build
};

// Nesting guard of the recursive descent: throws DbError past kMaxDepth.
class DepthGuard {
 public:
  explicit DepthGuard(Parser& p);
  ~DepthGuard() { --parser_.depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  Parser& parser_;
};

// Joins texts in one allocation.
inline std::string Cat(std::initializer_list<std::string_view> parts) {
  std::size_t n = 0;
  for (std::string_view p : parts) n += p.size();
  std::string out;
  out.reserve(n);
  for (std::string_view p : parts) out.append(p);
  return out;
}

// Emitting helpers shared by the parser's files (JetEmit.cpp).
std::string QuoteName(std::string_view name);      // "name", inner quotes doubled
std::string QuoteBareWord(std::string_view word);  // a bare name; quoted if SQLite reserves it
bool IsReserved(std::string_view word);            // a Jet keyword that cannot be a bare name
Expr AsValue(Expr e);                             // a condition as Jet's -1/0
std::string Operand(const Expr& e);               // the text, in parentheses unless atomic
[[noreturn]] void TooComplex();                   // nested deeper than kMaxDepth
[[noreturn]] void TooLong();                      // the translation would pass MaxTranslationBytes

}  // namespace appweb::db::jet
