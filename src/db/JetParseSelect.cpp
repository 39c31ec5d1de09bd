// The statement half of the Jet parser: SELECT with its predicates (DISTINCT,
// DISTINCTROW, TOP n [PERCENT]), the FROM clause with Jet's parenthesised joins, WHERE,
// GROUP BY, HAVING, UNION [ALL] and ORDER BY, and the names Jet gives to unnamed
// computed columns (Expr1000, Expr1001, ...).
#include <algorithm>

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

  bool Parenthesised() const { return head.empty(); }
};

struct Parser::SelectItem {
  std::string sql;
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
std::string UnionMemberText(const std::string& sql, bool simple) {
  return simple ? sql : Cat({"SELECT * FROM (", sql, ")"});
}

}  // namespace

std::string Parser::Statement() {
  std::string sql = Query();
  const Token next = Peek();
  if (next.kind == Tok::End) return sql;
  if (next.kind == Tok::Op && next.text == ";") {
    // What follows the first statement is not ours to judge or run: it is handed on
    // unchanged after the ";", so that the engine's one-statement check refuses it.
    std::string_view rest = text_.substr(next.pos + 1);
    if (rest.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos) return sql;
    sql += ';';
    sql += rest;
    return sql;
  }
  SyntaxError(next, "unexpected text after the end of the query");
}

std::string Parser::Query(bool* simple) {
  DepthGuard guard(*this);
  std::vector<Member> members;
  std::vector<std::string> ops;
  members.push_back(QueryMember());
  while (AtWord("UNION")) {
    Take();
    ops.push_back(TakeWord("ALL") ? " UNION ALL " : " UNION ");
    members.push_back(QueryMember());
  }
  if (AtWord("INTERSECT") || AtWord("EXCEPT")) {
    SyntaxError(Peek(), "Jet SQL has UNION only");
  }
  std::string order;
  if (TakeWord("ORDER")) {
    ExpectWord("BY");
    order = Cat({" ORDER BY ", OrderList()});
  }
  std::string limit;
  if (TakeWord("LIMIT")) {  // SQLite's; Jet's form is TOP
    for (const Member& m : members) {
      if (!m.top.empty()) SyntaxError(Peek(), "TOP and LIMIT cannot be used together");
    }
    limit = Cat({" LIMIT ", AsValue(Expression(1)).sql});
    if (TakeWord("OFFSET")) {
      limit += Cat({" OFFSET ", AsValue(Expression(1)).sql});
    } else if (TakeOp(",")) {
      limit += Cat({", ", AsValue(Expression(1)).sql});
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
    if (m.Parenthesised()) return order.empty() ? m.query : Cat({"SELECT * FROM (", m.query, ")", order});
    const std::string core = m.head + m.body;
    if (m.top.empty()) return core + order;
    if (!m.percent) return Cat({core, order, " LIMIT ", m.top});
    // Jet keeps that share of the rows, rounded up: count them with the same query.
    return Cat({core, order, " LIMIT (SELECT jet_toppercent(COUNT(*), ", m.top, ") FROM (", core, "))"});
  }
  std::string sql;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const Member& m = members[i];
    if (i > 0) sql += ops[i - 1];
    if (m.Parenthesised()) {
      sql += UnionMemberText(m.query, m.simple);
    } else if (m.top.empty()) {
      sql += m.head + m.body;
    } else {
      const std::string core = m.head + m.body;
      const std::string limit =
          m.percent ? Cat({" LIMIT (SELECT jet_toppercent(COUNT(*), ", m.top, ") FROM (", core, "))"})
                    : Cat({" LIMIT ", m.top});
      sql += UnionMemberText(core + limit, false);
    }
  }
  return sql + order;
}

Parser::Member Parser::QueryMember() {
  if (AtOp("(")) {
    Take();
    Member m;
    m.query = Query(&m.simple);
    ExpectOp(")");
    return m;
  }
  if (TakeWord("VALUES")) {  // SQLite's rows of values
    Member m;
    m.head = Cat({"VALUES ", ValuesRows()});
    return m;
  }
  if (TakeWord("TABLE")) {  // TABLE t, as a member of a UNION: all of t
    Member m;
    m.head = "SELECT *";
    const Token t = Take();
    if (t.kind == Tok::Word && !IsReserved(t.text)) {
      m.body = Cat({" FROM ", QuoteBareWord(t.text)});
    } else if (t.kind == Tok::Name) {
      m.body = Cat({" FROM ", QuoteName(t.text)});
    } else {
      SyntaxError(t, "expected a table name after TABLE");
    }
    return m;
  }
  return SelectCore();
}

Parser::Member Parser::SelectCore() {
  Member m;
  ExpectWord("SELECT");
  m.head = "SELECT";
  if (TakeWord("DISTINCT")) {
    m.head += " DISTINCT";
  } else if (TakeWord("DISTINCTROW")) {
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
  std::vector<SelectItem> items;
  m.head += Cat({" ", SelectList(items)});
  if (AtWord("INTO")) SyntaxError(Peek(), "SELECT ... INTO makes a table, and queries here only read");
  if (TakeWord("FROM")) m.body = Cat({" FROM ", FromList()});
  if (TakeWord("WHERE")) m.body += Cat({" WHERE ", Expression(1).sql});
  if (AtWord("GROUP")) {
    Take();
    ExpectWord("BY");
    m.body += Cat({" GROUP BY ", AsValue(Expression(1)).sql});
    while (TakeOp(",")) m.body += Cat({", ", AsValue(Expression(1)).sql});
  }
  if (TakeWord("HAVING")) m.body += Cat({" HAVING ", Expression(1).sql});
  return m;
}

std::string Parser::SelectList(std::vector<SelectItem>& items) {
  do {
    SelectItem item;
    const Token& t = Peek();
    if (t.kind == Tok::Op && t.text == "*") {
      Take();
      item.sql.push_back('*');
    } else if ((t.kind == Tok::Name || (t.kind == Tok::Word && !IsReserved(t.text))) &&
               (AtOp(".", 1) || AtOp("!", 1)) && AtOp("*", 2)) {
      const Token table = Take();
      Take();
      Take();
      item.sql = Cat({table.kind == Tok::Name ? QuoteName(table.text) : QuoteBareWord(table.text), ".*"});
    } else {
      Expr e = Expression(1);
      item.needsName = !e.column;
      item.sql = AsValue(std::move(e)).sql;
      const bool as = TakeWord("AS");
      const Token& a = Peek();
      if (a.kind == Tok::Name || (a.kind == Tok::Word && !IsReserved(a.text)) ||
          (as && a.kind == Tok::String)) {
        const Token alias = Take();
        item.rawAlias = alias.text;
        item.alias = alias.kind == Tok::Word ? QuoteBareWord(alias.text) : QuoteName(alias.text);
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
  for (SelectItem& item : items) {
    if (item.needsName) {
      while (used("Expr" + std::to_string(next))) ++next;
      item.rawAlias = "Expr" + std::to_string(next++);
      item.alias = item.rawAlias;
    }
    if (!list.empty()) list += ", ";
    list += item.sql;
    if (!item.alias.empty()) list += " AS " + item.alias;
  }
  return list;
}

std::string Parser::FromList() {
  std::string sql = TableRef();
  while (TakeOp(",")) sql += Cat({", ", TableRef()});
  return sql;
}

std::string Parser::TableRef() {
  DepthGuard guard(*this);
  std::string sql = TablePrimary();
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
    sql += Cat({join, TablePrimary()});
    ExpectWord("ON");
    sql += Cat({" ON ", Expression(1).sql});
  }
  return sql;
}

std::string Parser::TablePrimary() {
  const Token t = Take();
  if (t.kind == Tok::Op && t.text == "(") {
    if (AtWord("SELECT") || AtWord("TABLE") || AtWord("VALUES") ||
        (AtOp("(") && AtWord("SELECT", 1))) {
      std::string sql = Cat({"(", Query(), ")"});
      ExpectOp(")");
      return sql + OptionalAlias();
    }
    std::string sql = Cat({"(", TableRef(), ")"});
    ExpectOp(")");
    return sql;
  }
  std::string sql;
  Token part = t;
  for (;;) {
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
  if (AtOp("(")) {  // a table-valued function of SQLite's, such as pragma_table_info('t')
    Take();
    sql += '(';
    if (!AtOp(")")) {
      sql += AsValue(Expression(1)).sql;
      while (TakeOp(",")) sql += Cat({", ", AsValue(Expression(1)).sql});
    }
    ExpectOp(")");
    sql += ')';
  }
  if (AtWord("IN") && Peek(1).kind == Tok::String) {
    SyntaxError(Peek(), "tables of other database files cannot be read here");
  }
  return sql + OptionalAlias();
}

std::string Parser::OptionalAlias() {
  const bool as = TakeWord("AS");
  const Token& a = Peek();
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
      sql += AsValue(Expression(1)).sql;
    } while (TakeOp(","));
    ExpectOp(")");
    sql += ')';
  } while (TakeOp(","));
  return sql;
}

std::string Parser::OrderList() {
  std::string sql;
  do {
    if (!sql.empty()) sql += ", ";
    sql += AsValue(Expression(1)).sql;
    if (TakeWord("DESC")) {
      sql += " DESC";
    } else if (TakeWord("ASC")) {
      sql += " ASC";
    }
  } while (TakeOp(","));
  return sql;
}

}  // namespace appweb::db::jet
