// The Jet SQL parser: recursive descent for statements, precedence climbing for
// expressions, emitting SQLite's SQL as it goes, or a database server's
// (PostgreSQL's) when it is given a ServerTarget. Every expression carries what is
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
#include <utility>
#include <vector>

#include "db/AccessType.h"
#include "db/AccessTypeRules.h"
#include "db/JetDialect.h"
#include "db/JetLexer.h"
#include "db/NameCatalog.h"

namespace appweb::db::jet {

// What is known of an expression's value before it runs.
enum class Type {
  Unknown,  // a column, a parameter of the data: decided at run time
  Text,     // a text literal, a text function, a concatenation
  Number,   // a number literal, arithmetic, a numeric function
  Date,     // a #date# literal or a date function: the stored text form
  Bool,     // a comparison or a logical operator: SQLite's 1/0, not yet Jet's -1/0
};

// What the statement half records of the outermost query of a text, for the paging
// plan (JetPage.h): its clauses as translated and what they hold.
struct QueryShape {
  // A base table of the outermost FROM list: its name as written (unquoted, with its
  // schema when one is given) and the qualifier its columns take in the translation.
  struct Source {
    std::string schema;
    std::string table;
    std::string qualifier;  // the alias, or the table as emitted (quoted)
  };
  int members = 0;          // SELECTs joined by UNION
  bool distinct = false;    // DISTINCT or DISTINCTROW
  bool top = false;         // TOP n [PERCENT]
  bool grouped = false;     // GROUP BY
  bool having = false;      // HAVING
  bool limit = false;       // SQLite's LIMIT
  bool plainItems = true;   // every item of the select list is a column, * or table.*
  bool plainOrder = true;   // every ORDER BY term is a column or a column number
  bool onlyTables = true;   // every FROM item is a base table (no derived table, no function)
  bool more = false;        // more text follows the statement's ";"
  std::string list;         // "SELECT [DISTINCT] items", translated
  std::string from;         // the FROM list, translated, without the keyword
  std::string where;        // the condition, translated; "" for none
  std::string order;        // the ORDER BY list, translated; "" for none
  std::string backOrder;    // the same list with every term's direction turned
  std::vector<Source> sources;
};

struct Expr {
  std::string sql;
  Type type = Type::Unknown;
  bool atomic = true;   // can stand as an operand without parentheses
  bool column = false;  // a plain column reference (keeps its own name in a result)
  int concatArgs = 0;   // > 0: a call of jet_concat with that many arguments, which "&"
                        // may extend with more
  int depth = 1;        // nesting of the emitted expression
  AccessType access = AccessType::Unknown;  // the type Jet gives the expression
  bool noCase = false;    // a text that compares without regard to case (its column's rule)
  bool mayRaise = false;  // some operation in it can raise an error for some row
  bool literal = false;   // a text literal as written (the server gives it its type)
  bool wholeOnly = false; // a column of integers only (and Null): a table's rowid
};

// A column a query can see: a table's, a derived table's, or one of a query's results.
struct ScopeColumn {
  std::string name;
  AccessType type = AccessType::Unknown;
  bool noCase = false;
  bool mayRaise = false;
  bool unexpanded = false;  // a "*" whose columns are not known: stands for any number
  bool wholeOnly = false;   // integers only (and Null): a table's rowid
};

// A table or derived table in a FROM clause, under the name the query gives it.
struct ScopeSource {
  std::string name;
  std::vector<ScopeColumn> columns;
  bool known = false;  // false: its columns are not known (a missing table, a function)
};

// The sources a query's expressions can name; `outer` is the enclosing query's scope,
// for correlated sub-queries.
struct Scope {
  std::vector<ScopeSource> sources;
  const Scope* outer = nullptr;
};

// Writing for a database server instead of SQLite: the server's names, and where to
// note the names of result columns that the translation folds to lower case.
struct ServerTarget {
  const NameCatalog* catalog = nullptr;
  std::vector<std::pair<std::string, std::string>>* labels = nullptr;  // folded, as written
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

// A select list is read twice, and one inside a sub-query of a select list once more
// for each level it is nested in; a translation that would read more tokens than this
// many times the input's size, plus a margin, is refused as too complex.
constexpr std::size_t kMaxLexings = 16;
constexpr std::size_t kLexingMarginTokens = 4096;

// Most arguments of one jet_concat call; longer "&" chains nest calls of this size.
// SQLite allows 127 arguments by default.
constexpr int kMaxConcatArgs = 100;

// Deepest nesting of expressions and sub-queries a query may have. Jet refuses far less
// ("query too complex"); the limit keeps the stack and the work bounded for any input.
constexpr int kMaxDepth = 256;

class Parser {
 public:
  // `catalog` tells the columns of tables and their types; null: none are known, and
  // every column reference is of Unknown type. server: write the server's SQL instead
  // of SQLite's (not owned; outlives the parser).
  explicit Parser(std::string_view text, const JetCatalog* catalog = nullptr,
                  const ServerTarget* server = nullptr)
      : lex_(text), text_(text), catalog_(catalog),
        maxBytes_(MaxTranslationBytes(text.size())),
        lexed_(&lexedOwn_),
        maxTokens_(kMaxLexings * text.size() + kLexingMarginTokens),
        server_(server) {}
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Translates the query at the start of the text. What follows a ";" after it is handed
  // on unchanged (after the ";") for the engine's one-statement check to refuse. Throws
  // DbError on text it cannot read, and on a type mismatch known from the types.
  std::string Statement();
  // The same, and records the outermost query's shape into *shape.
  std::string Statement(QueryShape* shape);

  // The result columns of the translated query, after Statement().
  const std::vector<ScopeColumn>& Columns() const { return columns_; }

 private:
  friend class DepthGuard;
  struct Member;
  struct SelectItem;

  // Statements (JetParseSelect.cpp). *simple is set when the query is one SELECT without
  // TOP or ORDER BY, which may stand in a UNION as it is.
  std::string Query(bool* simple = nullptr, std::vector<ScopeColumn>* columns = nullptr);
  Member QueryMember();
  Member SelectCore();
  std::string SelectList(std::vector<SelectItem>& items, std::vector<ScopeColumn>& columns);
  std::string FromList(Scope& scope);
  std::string TableRef(Scope& scope);
  std::string TablePrimary(Scope& scope);
  std::string OptionalAlias();
  // The ORDER BY list; `back`, when given, gets the same terms in the opposite order.
  std::string OrderList(std::string* back = nullptr);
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
  // An operator of numbers, dates or texts as the rule table types it, its operands met.
  Expr Arithmetic(const std::string& op, Expr l, Expr r, const TypeOutcome& outcome);
  // A number as a Currency value (Jet's conversion, four decimals, half to even).
  Expr AsCurrency(Expr e) const;
  Expr Call(const Token& name);
  // Types (JetTypes.cpp): the column a name path stands for; the coercion matrix applied
  // to the two sides of an operation (throws DbError on a mismatch known from the types).
  const ScopeColumn* Resolve(const std::vector<std::string>& parts) const;
  void Meet(std::string_view op, Expr& left, Expr& right) const;
  void StarColumns(const std::string* table, std::vector<ScopeColumn>& out) const;
  ScopeSource TableSource(const std::vector<std::string>& parts, std::string alias) const;

  // A condition used as a value: Jet's -1 for True (AsValue for SQLite).
  Expr Value(Expr e) const;
  // A value as a key of DISTINCT, GROUP BY, ORDER BY or UNION, compared by its column's
  // rule (JetParseSelect.cpp).
  std::string Key(Expr e) const;

  // The server's forms (JetServer.cpp): names resolved against its catalog, aliases
  // folded, operators and functions written in its SQL.
  std::string ServerTable(const Token& t);
  std::string ServerNamePart(const Token& t, bool column);
  std::string ServerAlias(const Token& t, bool label);
  std::string ServerDerivedAlias();
  std::string TopPercent(const std::string& core, const std::string& top);
  Type ServerColumnType(const std::string& name) const;
  Expr ServerBinary(const std::string& op, const Expr& l, const Expr& r, int depth);
  Expr ServerCall(const Token& called, std::vector<Expr>& args, bool distinct, int depth);
  Expr ServerFormat(const std::vector<Expr>& args, int depth);  // JetServerFormat.cpp
  std::string ServerCompared(const Expr& e, const Expr& other) const;
  std::string ServerLike(const Expr& value, const Expr& pattern, bool negated) const;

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

  // A parser for the select list at [from, to) of the same text, with the scope of its
  // FROM clause, which comes later in the text but is read first.
  Parser(std::string_view text, std::size_t from, std::size_t to, const Parser& parent,
         const Scope* scope);

  Lexer lex_;
  std::string_view text_;
  const JetCatalog* catalog_;
  std::deque<Token> ahead_;
  int depth_ = 0;  // current nesting of the recursive descent
  std::size_t maxBytes_;  // longest query text a translation may build
  std::size_t lexedOwn_ = 0;  // tokens read by this translation (the root parser's count)
  std::size_t* lexed_;        // the count every parser of the translation adds to
  std::size_t maxTokens_;     // most tokens a translation may read
  const Scope* scope_ = nullptr;  // what names refer to at this point of the text
  std::vector<ScopeColumn> columns_;  // the result columns, after Statement()
  // Where the shape of the outermost query goes while it is parsed; each is taken
  // (set to null) by the level that fills it, so that nested queries record nothing.
  QueryShape* shape_ = nullptr;      // for Query: the whole statement
  QueryShape* coreShape_ = nullptr;  // for SelectCore: its first member
  QueryShape* fromShape_ = nullptr;  // for TablePrimary: the FROM list being read
  bool orderPlain_ = true;           // set by OrderList
  const ServerTarget* server_;  // null: SQLite's SQL
  int derivedOwn_ = 0;          // derived tables named so far (the server wants names)
  int* derived_ = &derivedOwn_; // the count every parser of the translation adds to
};

// Sets a parser's scope for a block and puts the previous one back after it.
class ScopeGuard {
 public:
  ScopeGuard(const Scope*& slot, const Scope* scope) : slot_(slot), saved_(slot) { slot_ = scope; }
  ~ScopeGuard() { slot_ = saved_; }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

 private:
  const Scope*& slot_;
  const Scope* saved_;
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
Expr AsValue(Expr e);                             // a condition as Jet's -1/0 (SQLite)
Type TypeOfAccess(AccessType t);                  // what the emitter knows of a typed value
std::string Operand(const Expr& e);               // the text, in parentheses unless atomic
Expr Make(std::string sql, Type type, bool atomic, int depth,  // throws past kMaxDepth
          AccessType access = AccessType::Unknown);
// l & r as a call of `function` (SQLite's jet_concat, the server's concat), extending
// l's call when it is one.
Expr Concat(std::string_view function, const Expr& l, const Expr& r, int depth);
[[noreturn]] void TooComplex();                   // nested deeper than kMaxDepth
[[noreturn]] void TooLong();                      // the translation would pass MaxTranslationBytes

// A number's SQL as the server's Currency value (numeric(19,4)), rounded as Jet
// converts a number to a Currency (JetServer.cpp).
std::string ServerCurrency(const std::string& value);

}  // namespace appweb::db::jet
