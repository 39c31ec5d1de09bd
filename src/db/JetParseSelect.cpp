// The statement half of the Jet parser: SELECT with its predicates (DISTINCT,
// DISTINCTROW, TOP n [PERCENT]), the FROM clause with Jet's parenthesised joins, WHERE,
// GROUP BY, HAVING, UNION [ALL] and ORDER BY, and the names Jet gives to unnamed
// computed columns (Expr1000, Expr1001, ...).
#include <algorithm>
#include <utility>

#include "db/AccessTypeRules.h"
#include "db/DbError.h"
#include "db/JetParser.h"

namespace appweb::db::jet {

struct Parser::Member {
  std::string head;     // "SELECT [DISTINCT] list"
  std::string body;     // " FROM ... [WHERE ...] [GROUP BY ...] [HAVING ...]"
  std::string top;      // TOP's number, or empty
  bool percent = false;
  std::string query;    // a parenthesised query: its whole text; head and body are unused
  bool simple = false;  // the parenthesised query is a plain SELECT without TOP or ORDER BY
  std::vector<ScopeColumn> columns;  // the result columns

  bool Parenthesised() const { return head.empty(); }
};

struct Parser::SelectItem {
  std::string sql;
  bool plain = false;  // a column, * or table.*
  std::string alias;  // as emitted; empty when none was given
  std::string rawAlias;
  bool needsName = false;
};

namespace {

bool IsDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The text of a member as it can stand in a UNION: a member with its own TOP or ORDER BY
// becomes a derived table, since SQLite allows LIMIT and ORDER BY only at the end.
std::string UnionMemberText(const std::string& sql, bool simple, const std::string& alias) {
  return simple ? sql : Cat({"SELECT * FROM (", sql, ")", alias});
}

// The columns of a UNION: the first member's names, the types the members share.
std::vector<ScopeColumn> UnionColumns(const std::vector<std::vector<ScopeColumn>>& members) {
  std::vector<ScopeColumn> columns = members.front();
  // Another member's values may be anything, under the first one's column.
  if (members.size() > 1) {
    for (ScopeColumn& c : columns) c.wholeOnly = false;
  }
  for (std::size_t m = 1; m < members.size(); ++m) {
    if (members[m].size() != columns.size()) {
      for (ScopeColumn& c : columns) c.type = AccessType::Unknown;
      continue;
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
      columns[i].unexpanded = columns[i].unexpanded || members[m][i].unexpanded;
      columns[i].type = CommonType(columns[i].type, members[m][i].type);
      columns[i].noCase = columns[i].noCase && members[m][i].noCase;
      columns[i].mayRaise = columns[i].mayRaise || members[m][i].mayRaise;
    }
  }
  return columns;
}

// A result column or grouping key: a computed text keeps the comparison rule of the
// column it comes from, so that DISTINCT, GROUP BY, ORDER BY and UNION treat "USA" and
// "usa" as Jet does (a plain column has its rule already).
std::string KeyText(Expr e) {
  e = AsValue(std::move(e));
  if (e.column || !e.noCase || !IsTextType(e.access)) return std::move(e.sql);
  return Cat({"(", e.sql, ") COLLATE NOCASE"});
}

}  // namespace

std::string Parser::Key(Expr e) const {
  if (!server_) return KeyText(std::move(e));
  // On a server a computed text keeps its column's rule by way of the case-blind citext.
  if (!e.column) e = Value(std::move(e));
  if (e.column || !e.noCase || !IsTextType(e.access) || server_->catalog->citextOid == 0) {
    return std::move(e.sql);
  }
  return Cat({"CAST(", e.sql, " AS citext)"});
}

namespace {

// Words that end a select list when they stand outside parentheses.
bool EndsSelectList(const Token& t) {
  if (t.kind == Tok::End) return true;
  if (t.kind == Tok::Op) return t.text == ";" || t.text == ")";
  if (t.kind != Tok::Word) return false;
  for (std::string_view w : {"FROM", "WHERE", "GROUP", "HAVING", "ORDER", "UNION", "INTO", "LIMIT",
                             "INTERSECT", "EXCEPT", "WITH"}) {
    if (EqualsNoCase(t.text, w)) return true;
  }
  return false;
}

}  // namespace

Parser::Parser(std::string_view text, std::size_t from, std::size_t to, const Parser& parent,
               const Scope* scope)
    : lex_(text.substr(0, to), from),
      text_(text),
      catalog_(parent.catalog_),
      depth_(parent.depth_),
      maxBytes_(parent.maxBytes_),
      lexed_(parent.lexed_),
      maxTokens_(parent.maxTokens_),
      scope_(scope),
      server_(parent.server_),
      derived_(parent.derived_) {}

std::string Parser::Statement() { return Statement(nullptr); }

std::string Parser::Statement(QueryShape* shape) {
  shape_ = shape;
  std::string sql = Query(nullptr, &columns_);
  const Token next = Peek();
  if (next.kind == Tok::End) return sql;
  if (next.kind == Tok::Op && next.text == ";") {
    // What follows the first statement is not ours to judge or run: it is handed on
    // unchanged after the ";", so that the engine's one-statement check refuses it.
    std::string_view rest = text_.substr(next.pos + 1);
    if (rest.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos) return sql;
    if (shape != nullptr) shape->more = true;
    if (server_) {
      // The server is sent exactly one statement; whatever follows is refused here.
      throw DbError(
          "The SQL text holds more than one statement; only one statement can be run at a "
          "time.");
    }
    sql += ';';
    sql += rest;
    return sql;
  }
  SyntaxError(next, "unexpected text after the end of the query");
}

std::string Parser::Query(bool* simple, std::vector<ScopeColumn>* columns) {
  DepthGuard guard(*this);
  QueryShape* const shape = std::exchange(shape_, nullptr);
  coreShape_ = shape;
  std::vector<Member> members;
  std::vector<std::string> ops;
  members.push_back(QueryMember());
  coreShape_ = nullptr;
  while (AtWord("UNION")) {
    Take();
    ops.push_back(TakeWord("ALL") ? " UNION ALL " : " UNION ");
    members.push_back(QueryMember());
  }
  if (AtWord("INTERSECT") || AtWord("EXCEPT")) {
    SyntaxError(Peek(), "Jet SQL has UNION only");
  }
  if (columns != nullptr) {
    std::vector<std::vector<ScopeColumn>> all;
    for (const Member& m : members) all.push_back(m.columns);
    *columns = UnionColumns(all);
  }
  std::string order;
  if (TakeWord("ORDER")) {
    ExpectWord("BY");
    // The keys name result columns or the sources' columns; their types are not
    // followed here, so nothing outside the query is taken for them.
    Scope opaque;
    opaque.sources.emplace_back();
    ScopeGuard scope(scope_, &opaque);
    std::string back;
    std::string list = OrderList(&back);
    if (shape != nullptr) {
      shape->order = list;
      shape->backOrder = std::move(back);
      shape->plainOrder = orderPlain_;
    }
    order = Cat({" ORDER BY ", list});
  }
  if (shape != nullptr) {
    shape->members = static_cast<int>(members.size());
    shape->limit = AtWord("LIMIT");
  }
  std::string limit;
  if (TakeWord("LIMIT")) {  // SQLite's; Jet's form is TOP
    for (const Member& m : members) {
      if (!m.top.empty()) SyntaxError(Peek(), "TOP and LIMIT cannot be used together");
    }
    const std::string first = Value(Expression(1)).sql;
    limit = Cat({" LIMIT ", first});
    if (TakeWord("OFFSET")) {
      limit += Cat({" OFFSET ", Value(Expression(1)).sql});
    } else if (TakeOp(",")) {
      // LIMIT offset, count: the server knows only LIMIT count OFFSET offset.
      const std::string count = Value(Expression(1)).sql;
      limit = server_ ? Cat({" LIMIT ", count, " OFFSET ", first}) : Cat({limit, ", ", count});
    }
    order += limit;
  }
  if (AtWord("WITH") && AtWord("OWNERACCESS", 1)) {  // a permission hint; nothing to do here
    Take();
    Take();
    ExpectWord("OPTION");
  }

  // TOP n PERCENT repeats its query; nested in each other they would double each time.
  for (const Member& m : members) {
    if (m.percent && 2 * (m.head.size() + m.body.size()) + order.size() > maxBytes_) TooLong();
  }
  if (simple) *simple = members.size() == 1 && order.empty() && members[0].top.empty() &&
                        (!members[0].Parenthesised() || members[0].simple);
  if (members.size() == 1) {
    const Member& m = members[0];
    if (m.Parenthesised()) {
      return order.empty() ? m.query
                           : Cat({"SELECT * FROM (", m.query, ")", ServerDerivedAlias(), order});
    }
    const std::string core = m.head + m.body;
    if (m.top.empty()) return core + order;
    if (!m.percent) return Cat({core, order, " LIMIT ", m.top});
    // Jet keeps that share of the rows, rounded up: count them with the same query.
    return Cat({core, order, TopPercent(core, m.top)});
  }
  std::string sql;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const Member& m = members[i];
    if (i > 0) sql += ops[i - 1];
    if (m.Parenthesised()) {
      sql += UnionMemberText(m.query, m.simple, ServerDerivedAlias());
    } else if (m.top.empty()) {
      sql += m.head + m.body;
    } else {
      const std::string core = m.head + m.body;
      const std::string limit = m.percent ? TopPercent(core, m.top) : Cat({" LIMIT ", m.top});
      sql += UnionMemberText(core + limit, false, ServerDerivedAlias());
    }
  }
  return sql + order;
}

Parser::Member Parser::QueryMember() {
  if (AtOp("(")) {
    Take();
    Member m;
    m.query = Query(&m.simple, &m.columns);
    ExpectOp(")");
    return m;
  }
  if (TakeWord("VALUES")) {  // SQLite's rows of values
    Member m;
    m.head = Cat({"VALUES ", ValuesRows()});
    ScopeColumn unknown;
    unknown.unexpanded = true;
    m.columns.push_back(unknown);
    return m;
  }
  if (TakeWord("TABLE")) {  // TABLE t, as a member of a UNION: all of t
    Member m;
    m.head = "SELECT *";
    const Token t = Take();
    if (server_ && (t.kind == Tok::Name || (t.kind == Tok::Word && !IsReserved(t.text)))) {
      m.body = Cat({" FROM ", ServerTable(t)});
    } else if (t.kind == Tok::Word && !IsReserved(t.text)) {
      m.body = Cat({" FROM ", QuoteBareWord(t.text)});
    } else if (t.kind == Tok::Name) {
      m.body = Cat({" FROM ", QuoteName(t.text)});
    } else {
      SyntaxError(t, "expected a table name after TABLE");
    }
    Scope scope;
    scope.sources.push_back(TableSource({t.text}, {}));
    ScopeGuard guard(scope_, &scope);
    StarColumns(nullptr, m.columns);
    return m;
  }
  return SelectCore();
}

Parser::Member Parser::SelectCore() {
  QueryShape* const shape = std::exchange(coreShape_, nullptr);
  // A query nested in this one (in its FROM list, say) records nothing in the FROM list
  // of the query around it.
  QueryShape* const outerFrom = std::exchange(fromShape_, nullptr);
  Member m;
  ExpectWord("SELECT");
  m.head = "SELECT";
  if (TakeWord("DISTINCT")) {
    m.head += " DISTINCT";
    if (shape != nullptr) shape->distinct = true;
  } else if (TakeWord("DISTINCTROW")) {
    if (shape != nullptr) shape->distinct = true;
    // Whole source rows are unique already unless a join repeats them; SQLite has no
    // such predicate, and a single table gives the same rows without it.
  } else if (TakeWord("ALL")) {
    m.head += " ALL";
  }
  if (AtWord("TOP")) {
    Take();
    const Token n = Take();
    m.percent = TakeWord("PERCENT");
    std::string digits = n.text;
    if (n.kind != Tok::Number) SyntaxError(n, "TOP needs a number");
    if (m.percent) {
      const double p = std::strtod(digits.c_str(), nullptr);
      if (!(p > 0 && p <= 100)) SyntaxError(n, "TOP n PERCENT needs a number from 0 to 100");
    } else {
      if (!IsDigits(digits)) SyntaxError(n, "TOP needs a whole number");
      digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
      if (digits == "0" || digits.size() > 18) SyntaxError(n, "TOP needs a whole number above 0");
    }
    m.top = digits;
  }
  // The select list names the columns of the FROM clause that follows it, so it is read
  // after that clause: its tokens are passed over here (to the first word that ends it
  // outside parentheses) and parsed at the end with the clause's scope.
  const std::size_t listFrom = Peek().pos;
  for (int open = 0;;) {
    const Token& next = Peek();
    if (next.kind == Tok::End || (open == 0 && EndsSelectList(next))) break;
    const Token t = Take();
    if (t.kind == Tok::Op && t.text == "(") ++open;
    if (t.kind == Tok::Op && t.text == ")") --open;
  }
  const std::size_t listTo = Peek().pos;
  if (AtWord("INTO")) SyntaxError(Peek(), "SELECT ... INTO makes a table, and queries here only read");
  Scope scope;
  scope.outer = scope_;
  ScopeGuard inScope(scope_, &scope);
  if (TakeWord("FROM")) {
    fromShape_ = shape;
    std::string from = FromList(scope);
    fromShape_ = nullptr;
    m.body = Cat({" FROM ", from});
    if (shape != nullptr) shape->from = std::move(from);
  } else if (shape != nullptr) {
    shape->onlyTables = false;
  }
  std::vector<SelectItem> items;
  {
    Parser list(text_, listFrom, listTo, *this, &scope);
    m.head += Cat({" ", list.SelectList(items, m.columns)});
    if (list.Peek().kind != Tok::End) list.SyntaxError(list.Peek(), "unexpected text after the end of a column of the select list");
  }
  if (TakeWord("WHERE")) {
    std::string where = Expression(1).sql;
    m.body += Cat({" WHERE ", where});
    if (shape != nullptr) shape->where = std::move(where);
  }
  if (AtWord("GROUP")) {
    Take();
    ExpectWord("BY");
    m.body += Cat({" GROUP BY ", Key(Expression(1))});
    while (TakeOp(",")) m.body += Cat({", ", Key(Expression(1))});
    if (shape != nullptr) shape->grouped = true;
  }
  if (TakeWord("HAVING")) {
    m.body += Cat({" HAVING ", Expression(1).sql});
    if (shape != nullptr) shape->having = true;
  }
  if (shape != nullptr) {
    shape->top = !m.top.empty();
    shape->list = m.head;
    shape->plainItems = std::all_of(items.begin(), items.end(),
                                    [](const SelectItem& i) { return i.plain; });
  }
  fromShape_ = outerFrom;
  return m;
}

std::string Parser::SelectList(std::vector<SelectItem>& items, std::vector<ScopeColumn>& columns) {
  // Each item's result columns: a "*" stands for its sources' columns; another item for
  // one column, named when all items are read.
  std::vector<std::size_t> firstColumn;
  do {
    SelectItem item;
    const Token& t = Peek();
    firstColumn.push_back(columns.size());
    if (t.kind == Tok::Op && t.text == "*") {
      Take();
      item.sql.push_back('*');
      StarColumns(nullptr, columns);
      item.plain = true;
    } else if ((t.kind == Tok::Name || (t.kind == Tok::Word && !IsReserved(t.text))) &&
               (AtOp(".", 1) || AtOp("!", 1)) && AtOp("*", 2)) {
      const Token table = Take();
      Take();
      Take();
      const std::string name =
          server_ ? ServerNamePart(table, false)
                  : table.kind == Tok::Name ? QuoteName(table.text) : QuoteBareWord(table.text);
      item.sql = Cat({name, ".*"});
      StarColumns(&table.text, columns);
      item.plain = true;
    } else {
      Expr e = Expression(1);
      item.needsName = !e.column;
      item.plain = e.column;
      // On a server a Yes/No column stays one; an expression is a value.
      if (!(server_ && e.column)) e = Value(std::move(e));
      ScopeColumn column;
      column.type = e.access;
      column.noCase = e.noCase;
      column.mayRaise = e.mayRaise;
      if (e.column) column.name = e.sql.substr(e.sql.rfind('.') + 1);
      if (!column.name.empty() && column.name.front() == '"') {
        column.name = column.name.substr(1, column.name.size() - 2);
      }
      columns.push_back(column);
      item.sql = Key(std::move(e));
      const bool as = TakeWord("AS");
      const Token& a = Peek();
      if (a.kind == Tok::Name || (a.kind == Tok::Word && !IsReserved(a.text)) ||
          (as && a.kind == Tok::String)) {
        const Token alias = Take();
        item.rawAlias = alias.text;
        item.alias = server_                    ? ServerAlias(alias, true)
                     : alias.kind == Tok::Word ? QuoteBareWord(alias.text)
                                               : QuoteName(alias.text);
        item.needsName = false;
      } else if (as) {
        SyntaxError(a, "expected a name after AS");
      }
    }
    items.push_back(std::move(item));
  } while (TakeOp(","));

  // Jet names an unnamed computed column Expr1000, Expr1001, ... in order, skipping a
  // name the query already gives to another column.
  auto used = [&](const std::string& name) {
    return std::any_of(items.begin(), items.end(),
                       [&](const SelectItem& i) { return EqualsNoCase(i.rawAlias, name); });
  };
  int next = 1000;
  std::string list;
  for (std::size_t i = 0; i < items.size(); ++i) {
    SelectItem& item = items[i];
    if (item.needsName) {
      while (used("Expr" + std::to_string(next))) ++next;
      item.rawAlias = "Expr" + std::to_string(next++);
      item.alias = item.rawAlias;
      if (server_) {
        Token name;
        name.kind = Tok::Word;
        name.text = item.rawAlias;
        item.alias = ServerAlias(name, true);
      }
    }
    if (!item.rawAlias.empty() && firstColumn[i] < columns.size()) {
      columns[firstColumn[i]].name = item.rawAlias;
    }
    if (!list.empty()) list += ", ";
    list += item.sql;
    if (!item.alias.empty()) list += " AS " + item.alias;
  }
  return list;
}

std::string Parser::FromList(Scope& scope) {
  std::string sql = TableRef(scope);
  while (TakeOp(",")) sql += Cat({", ", TableRef(scope)});
  return sql;
}

std::string Parser::TableRef(Scope& scope) {
  DepthGuard guard(*this);
  std::string sql = TablePrimary(scope);
  for (;;) {
    std::string join;
    if (AtWord("INNER") && AtWord("JOIN", 1)) {
      join = " INNER JOIN ";
    } else if ((AtWord("LEFT") || AtWord("RIGHT")) &&
               (AtWord("JOIN", 1) || (AtWord("OUTER", 1) && AtWord("JOIN", 2)))) {
      join = AtWord("LEFT") ? " LEFT JOIN " : " RIGHT JOIN ";
    } else if (AtWord("JOIN")) {
      join = " INNER JOIN ";
    } else {
      break;
    }
    while (!TakeWord("JOIN")) Take();
    sql += Cat({join, TablePrimary(scope)});
    ExpectWord("ON");
    sql += Cat({" ON ", Expression(1).sql});
  }
  return sql;
}

std::string Parser::TablePrimary(Scope& scope) {
  QueryShape* const shape = fromShape_;
  const Token t = Take();
  if (t.kind == Tok::Op && t.text == "(") {
    if (AtWord("SELECT") || AtWord("TABLE") || AtWord("VALUES") ||
        (AtOp("(") && AtWord("SELECT", 1))) {
      if (shape != nullptr) shape->onlyTables = false;
      ScopeSource source;
      std::string sql;
      {
        // A derived table sees the enclosing query's scope, not its own siblings.
        ScopeGuard outer(scope_, scope.outer);
        sql = Cat({"(", Query(nullptr, &source.columns), ")"});
      }
      ExpectOp(")");
      source.known = std::none_of(source.columns.begin(), source.columns.end(),
                                  [](const ScopeColumn& c) { return c.unexpanded; });
      std::string alias = OptionalAlias();
      if (!alias.empty()) source.name = alias.substr(4);  // after " AS "
      if (!source.name.empty() && source.name.front() == '"') {
        source.name = source.name.substr(1, source.name.size() - 2);
      }
      scope.sources.push_back(std::move(source));
      // The server wants every derived table named.
      if (alias.empty()) alias = ServerDerivedAlias();
      return sql + alias;
    }
    std::string sql = Cat({"(", TableRef(scope), ")"});
    ExpectOp(")");
    return sql;
  }
  if (server_) {
    if (t.kind != Tok::Name && !(t.kind == Tok::Word && !IsReserved(t.text))) {
      SyntaxError(t, "expected a table name");
    }
    if (AtOp(".")) SyntaxError(Peek(), "tables of other schemas cannot be read here");
    if (AtOp("(")) SyntaxError(Peek(), "table functions cannot be read here");
    if (AtWord("IN") && Peek(1).kind == Tok::String) {
      SyntaxError(Peek(), "tables of other database files cannot be read here");
    }
    const std::string table = ServerTable(t);
    const std::string alias = OptionalAlias();
    std::string name;
    if (!alias.empty()) {
      name = alias.substr(4);  // after " AS "
      if (name.front() == '"') name = name.substr(1, name.size() - 2);
    }
    scope.sources.push_back(TableSource({t.text}, std::move(name)));
    if (shape != nullptr) {
      QueryShape::Source source;
      source.table = t.text;
      source.qualifier = alias.empty() ? table : alias.substr(4);  // without " AS "
      shape->sources.push_back(std::move(source));
    }
    return table + alias;
  }
  std::string sql;
  std::vector<std::string> parts;
  Token part = t;
  for (;;) {
    parts.push_back(part.text);
    if (part.kind == Tok::Name) {
      sql += QuoteName(part.text);
    } else if (part.kind == Tok::Word && (!IsReserved(part.text) || !sql.empty())) {
      sql += QuoteBareWord(part.text);
    } else {
      SyntaxError(part, "expected a table name");
    }
    if (!AtOp(".")) break;
    Take();
    sql += ".";
    part = Take();
  }
  const bool function = AtOp("(");
  if (function) {  // a table-valued function of SQLite's, such as pragma_table_info('t')
    Take();
    sql += '(';
    if (!AtOp(")")) {
      sql += Value(Expression(1)).sql;
      while (TakeOp(",")) sql += Cat({", ", Value(Expression(1)).sql});
    }
    ExpectOp(")");
    sql += ')';
  }
  if (AtWord("IN") && Peek(1).kind == Tok::String) {
    SyntaxError(Peek(), "tables of other database files cannot be read here");
  }
  const std::string alias = OptionalAlias();
  if (shape != nullptr) {
    if (function || parts.size() > 2) {
      shape->onlyTables = false;
    } else {
      QueryShape::Source source;
      source.table = parts.back();
      if (parts.size() == 2) source.schema = parts.front();
      source.qualifier = alias.empty() ? sql : alias.substr(4);  // without " AS "
      shape->sources.push_back(std::move(source));
    }
  }
  std::string name;
  if (!alias.empty()) {
    name = alias.substr(4);  // after " AS "
    if (name.front() == '"') name = name.substr(1, name.size() - 2);
  }
  if (function) parts.push_back({});  // no table: its columns are not known
  scope.sources.push_back(TableSource(parts, std::move(name)));
  return sql + alias;
}

std::string Parser::OptionalAlias() {
  const bool as = TakeWord("AS");
  const Token& a = Peek();
  if (server_ && (a.kind == Tok::Name || (a.kind == Tok::Word && !IsReserved(a.text)))) {
    return Cat({" AS ", ServerAlias(Take(), false)});
  }
  if (a.kind == Tok::Name) return Cat({" AS ", QuoteName(Take().text)});
  if (a.kind == Tok::Word && !IsReserved(a.text)) return Cat({" AS ", QuoteBareWord(Take().text)});
  if (as) SyntaxError(a, "expected a name after AS");
  return {};
}

std::string Parser::ValuesRows() {
  std::string sql;
  do {
    ExpectOp("(");
    sql += sql.empty() ? "(" : ", (";
    bool first = true;
    do {
      if (!first) sql += ", ";
      first = false;
      sql += Value(Expression(1)).sql;
    } while (TakeOp(","));
    ExpectOp(")");
    sql += ')';
  } while (TakeOp(","));
  return sql;
}

std::string Parser::OrderList(std::string* back) {
  std::string sql;
  bool plain = true;
  do {
    if (!sql.empty()) sql += ", ";
    if (back != nullptr && !back->empty()) *back += ", ";
    Expr e = Expression(1);
    plain = plain && (e.column || IsDigits(e.sql));
    const std::string term = Value(std::move(e)).sql;
    sql += term;
    if (back != nullptr) *back += term;
    if (TakeWord("DESC")) {
      sql += " DESC";
    } else {
      if (TakeWord("ASC")) sql += " ASC";
      if (back != nullptr) *back += " DESC";
    }
  } while (TakeOp(","));
  orderPlain_ = plain;
  return sql;
}

}  // namespace appweb::db::jet
