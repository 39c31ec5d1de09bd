// The dialect layer's forms for a database server (PostgreSQL). The server's quoted
// names heed case and Access's do not, so every name is resolved against the server's
// catalog and written with its spelling; a name the catalog lacks (an alias) is folded
// to lower case everywhere it appears, and a result column named so gets its spelling
// back through the labels. Jet's operators and functions are written in the server's
// own SQL; a function the layer does not know is refused by name, so that only what
// it writes reaches the server (no set_config, advisory locks, pg_terminate_backend,
// file functions and the like).
#include <algorithm>
#include <array>

#include "db/DbError.h"
#include "db/JetParser.h"

namespace appweb::db::jet {
namespace {

// Jet functions as the server writes them: $1, $2, ... stand for the arguments (already
// values), by the number of arguments given.
struct ServerForm {
  std::string_view name;  // as Jet spells it; matched without regard to case
  int args;               // the number of arguments this form is for
  std::string_view sql;
  Type type;
};

constexpr ServerForm kForms[] = {
    // Texts: characters, not bytes; compared without regard to case as Jet compares.
    {"Len", 1, "char_length(CAST($1 AS text))", Type::Number},
    {"Left", 2, "left(CAST($1 AS text), CAST($2 AS integer))", Type::Text},
    {"Right", 2, "right(CAST($1 AS text), CAST($2 AS integer))", Type::Text},
    {"Mid", 2, "substr(CAST($1 AS text), CAST($2 AS integer))", Type::Text},
    {"Mid", 3, "substr(CAST($1 AS text), CAST($2 AS integer), CAST($3 AS integer))", Type::Text},
    {"InStr", 2, "strpos(lower(CAST($1 AS text)), lower(CAST($2 AS text)))", Type::Number},
    {"InStr", 3,
     "(CASE WHEN strpos(lower(substr(CAST($2 AS text), CAST($1 AS integer))), lower(CAST($3 AS "
     "text))) > 0 THEN strpos(lower(substr(CAST($2 AS text), CAST($1 AS integer))), "
     "lower(CAST($3 AS text))) + CAST($1 AS integer) - 1 ELSE 0 END)",
     Type::Number},
    {"UCase", 1, "upper(CAST($1 AS text))", Type::Text},
    {"LCase", 1, "lower(CAST($1 AS text))", Type::Text},
    {"Trim", 1, "btrim(CAST($1 AS text), ' ')", Type::Text},
    {"LTrim", 1, "ltrim(CAST($1 AS text), ' ')", Type::Text},
    {"RTrim", 1, "rtrim(CAST($1 AS text), ' ')", Type::Text},
    {"Space", 1, "repeat(' ', CAST($1 AS integer))", Type::Text},
    {"String", 2, "repeat(left(CAST($2 AS text), 1), CAST($1 AS integer))", Type::Text},
    {"StrComp", 2,
     "(CASE WHEN $1 IS NULL OR $2 IS NULL THEN NULL WHEN lower(CAST($1 AS text)) COLLATE \"C\" < "
     "lower(CAST($2 AS text)) THEN -1 WHEN lower(CAST($1 AS text)) COLLATE \"C\" > "
     "lower(CAST($2 AS text)) THEN 1 ELSE 0 END)",
     Type::Number},
    {"StrReverse", 1, "reverse(CAST($1 AS text))", Type::Text},
    {"Replace", 3, "replace(CAST($1 AS text), CAST($2 AS text), CAST($3 AS text))", Type::Text},
    {"Chr", 1, "chr(CAST($1 AS integer))", Type::Text},
    {"ChrW", 1, "chr(CAST($1 AS integer))", Type::Text},
    {"Asc", 1, "ascii(CAST($1 AS text))", Type::Number},
    {"AscW", 1, "ascii(CAST($1 AS text))", Type::Number},
    // Dates
    {"Year", 1, "CAST(EXTRACT(YEAR FROM CAST($1 AS timestamp)) AS integer)", Type::Number},
    {"Month", 1, "CAST(EXTRACT(MONTH FROM CAST($1 AS timestamp)) AS integer)", Type::Number},
    {"Day", 1, "CAST(EXTRACT(DAY FROM CAST($1 AS timestamp)) AS integer)", Type::Number},
    {"Hour", 1, "CAST(EXTRACT(HOUR FROM CAST($1 AS timestamp)) AS integer)", Type::Number},
    {"Minute", 1, "CAST(EXTRACT(MINUTE FROM CAST($1 AS timestamp)) AS integer)", Type::Number},
    {"Second", 1, "CAST(floor(EXTRACT(SECOND FROM CAST($1 AS timestamp))) AS integer)",
     Type::Number},
    {"Weekday", 1, "(CAST(EXTRACT(DOW FROM CAST($1 AS timestamp)) AS integer) + 1)", Type::Number},
    {"Weekday", 2,
     "((CAST(EXTRACT(DOW FROM CAST($1 AS timestamp)) AS integer) - CAST($2 AS integer) + 8) % 7 "
     "+ 1)",
     Type::Number},
    {"Date", 0, "CAST(CURRENT_DATE AS timestamp)", Type::Date},
    {"Now", 0, "LOCALTIMESTAMP(0)", Type::Date},
    {"Time", 0, "LOCALTIME(0)", Type::Date},
    {"DateSerial", 3,
     "(CAST(make_date(CAST($1 AS integer), 1, 1) AS timestamp) + (CAST($2 AS integer) - 1) * "
     "INTERVAL '1 month' + (CAST($3 AS integer) - 1) * INTERVAL '1 day')",
     Type::Date},
    {"TimeSerial", 3,
     "(TIMESTAMP '1899-12-30 00:00:00' + make_interval(hours => CAST($1 AS integer), mins => "
     "CAST($2 AS integer), secs => CAST($3 AS integer)))",
     Type::Date},
    {"DateValue", 1, "date_trunc('day', CAST($1 AS timestamp))", Type::Date},
    {"MonthName", 1, "to_char(make_date(2000, CAST($1 AS integer), 1), 'FMMonth')", Type::Text},
    {"MonthName", 2,
     "(CASE WHEN $2 <> 0 THEN to_char(make_date(2000, CAST($1 AS integer), 1), 'Mon') ELSE "
     "to_char(make_date(2000, CAST($1 AS integer), 1), 'FMMonth') END)",
     Type::Text},
    {"WeekdayName", 1, "to_char(DATE '2000-01-01' + CAST($1 AS integer), 'FMDay')", Type::Text},
    {"WeekdayName", 2,
     "(CASE WHEN $2 <> 0 THEN to_char(DATE '2000-01-01' + CAST($1 AS integer), 'Dy') ELSE "
     "to_char(DATE '2000-01-01' + CAST($1 AS integer), 'FMDay') END)",
     Type::Text},
    // Conversions: a float rounds half to even on its way to an integer, as Jet does.
    {"CStr", 1, "CAST($1 AS text)", Type::Text},
    {"CInt", 1, "CAST(CAST($1 AS float8) AS smallint)", Type::Number},
    {"CLng", 1, "CAST(CAST($1 AS float8) AS integer)", Type::Number},
    {"CByte", 1, "CAST(CAST($1 AS float8) AS smallint)", Type::Number},
    {"CBool", 1, "(CAST($1 AS float8) <> 0)", Type::Bool},
    {"CDbl", 1, "CAST($1 AS float8)", Type::Number},
    {"CSng", 1, "CAST($1 AS float8)", Type::Number},
    {"CDate", 1, "CAST($1 AS timestamp)", Type::Date},
    {"Val", 1,
     "CAST(coalesce(substring(replace(CAST($1 AS text), ' ', '') from "
     "'^[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]+)?'), '0') AS float8)",
     Type::Number},
    {"IsNumeric", 1,
     "coalesce(CAST($1 AS text) ~ '^ *[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]+)? *$', "
     "FALSE)",
     Type::Bool},
    // Numbers
    {"Abs", 1, "abs($1)", Type::Number},
    {"Int", 1, "floor($1)", Type::Number},
    {"Fix", 1, "trunc($1)", Type::Number},
    // Half to even, as Jet rounds: the server's round of a float8 does so, its round
    // of a numeric does not.
    {"Round", 1, "round(CAST($1 AS float8))", Type::Number},
    {"Round", 2,
     "(round(CAST($1 AS float8) * power(10, CAST($2 AS integer))) / power(10, CAST($2 AS "
     "integer)))",
     Type::Number},
    {"Sgn", 1, "CAST(sign($1) AS integer)", Type::Number},
    {"Sqr", 1, "sqrt($1)", Type::Number},
    {"Exp", 1, "exp($1)", Type::Number},
    {"Log", 1, "ln($1)", Type::Number},
    // Aggregates
    {"StDev", 1, "stddev_samp($1)", Type::Number},
    {"StDevP", 1, "stddev_pop($1)", Type::Number},
    {"Var", 1, "var_samp($1)", Type::Number},
    {"VarP", 1, "var_pop($1)", Type::Number},
    // The value of the group's first or last row as the server reads them, Null included.
    {"First", 1, "(array_agg($1))[1]", Type::Unknown},
    {"Last", 1, "(array_agg($1))[cardinality(array_agg($1))]", Type::Unknown},
};

// The server's own functions a query may call by name: the aggregates and a few
// harmless ones of standard SQL. Any other name is refused.
constexpr std::array<std::string_view, 30> kAllowed = {
    "count", "sum",    "avg",   "min",       "max",   "coalesce", "nullif",  "greatest",
    "least", "lower",  "upper", "length",    "char_length", "substr", "replace", "concat",
    "abs",   "round",  "floor", "ceil",      "ceiling", "sign",   "sqrt",    "power",
    "trunc", "strpos", "btrim", "ltrim",     "rtrim", "reverse",
};

// DateAdd's, DateDiff's and DatePart's interval, as the server names it.
struct Interval {
  std::string_view jet;
  std::string_view step;   // DateAdd: one step as an interval
  std::string_view field;  // DatePart: the EXTRACT field ("" where it is computed)
};
constexpr Interval kIntervals[] = {
    {"yyyy", "1 year", "YEAR"},  {"q", "3 months", "QUARTER"}, {"m", "1 month", "MONTH"},
    {"y", "1 day", "DOY"},       {"d", "1 day", "DAY"},         {"w", "1 day", ""},
    {"ww", "1 week", ""},        {"h", "1 hour", "HOUR"},       {"n", "1 minute", "MINUTE"},
    {"s", "1 second", "SECOND"},
};

const Interval& IntervalOf(const Expr& e, std::string_view function) {
  // The interval is a text literal ('d'); its quotes were written by QuoteText.
  if (e.literal && e.sql.size() >= 2) {
    const std::string_view text = std::string_view(e.sql).substr(1, e.sql.size() - 2);
    for (const Interval& i : kIntervals) {
      if (EqualsNoCase(i.jet, text)) return i;
    }
  }
  throw DbError("Invalid procedure call or argument in " + std::string(function) +
                ": its interval must be one of the texts yyyy, q, m, y, d, w, ww, h, n, s.");
}

std::string Fill(std::string_view form, const std::vector<std::string>& args) {
  std::string out;
  for (std::size_t i = 0; i < form.size(); ++i) {
    if (form[i] == '$' && i + 1 < form.size() && form[i + 1] >= '1' && form[i + 1] <= '9') {
      out += args.at(static_cast<std::size_t>(form[i + 1] - '1'));
      ++i;
    } else {
      out.push_back(form[i]);
    }
  }
  return out;
}

// DateDiff(interval, d1, d2) as Jet counts it: the boundaries of the interval crossed.
std::string DateDiff(const Interval& i, const std::string& a, const std::string& b) {
  const std::string d1 = Cat({"CAST(", a, " AS timestamp)"});
  const std::string d2 = Cat({"CAST(", b, " AS timestamp)"});
  auto part = [](std::string_view field, const std::string& d) {
    return Cat({"EXTRACT(", field, " FROM ", d, ")"});
  };
  auto days = Cat({"(CAST(", d2, " AS date) - CAST(", d1, " AS date))"});
  std::string sql;
  if (i.jet == "yyyy") {
    sql = Cat({part("YEAR", d2), " - ", part("YEAR", d1)});
  } else if (i.jet == "q" || i.jet == "m") {
    const std::string_view per = i.jet == "q" ? "4" : "12";
    const std::string_view field = i.jet == "q" ? "QUARTER" : "MONTH";
    sql = Cat({"(", part("YEAR", d2), " - ", part("YEAR", d1), ") * ", per, " + ",
               part(field, d2), " - ", part(field, d1)});
  } else if (i.jet == "d" || i.jet == "y") {
    sql = days;
  } else if (i.jet == "w") {
    sql = Cat({"div(", days, ", 7)"});
  } else if (i.jet == "ww") {  // Sundays crossed
    sql = Cat({"div((CAST(", d2, " AS date) - CAST(", part("DOW", d2), " AS integer)) - (CAST(", d1,
               " AS date) - CAST(", part("DOW", d1), " AS integer)), 7)"});
  } else {
    const std::string_view unit = i.jet == "h" ? "hour" : i.jet == "n" ? "minute" : "second";
    const std::string_view seconds = i.jet == "h" ? "3600" : i.jet == "n" ? "60" : "1";
    sql = Cat({"floor(EXTRACT(EPOCH FROM (date_trunc('", unit, "', ", d2, ") - date_trunc('", unit,
               "', ", d1, "))) / ", seconds, ")"});
  }
  return Cat({"CAST(", sql, " AS integer)"});
}

// A LIKE pattern (the text between its quotes, inner quotes doubled) as an anchored
// regular expression: % any run, _ one character, [list] and [!list] a character of the
// list or not of it; every other character stands for itself.
std::string LikeRegex(std::string_view quoted) {
  std::string text;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    text.push_back(quoted[i]);
    if (quoted[i] == '\'' && i + 1 < quoted.size() && quoted[i + 1] == '\'') ++i;
  }
  std::string out = "^";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      out += ".*";
    } else if (c == '_') {
      out += '.';
    } else if (c == '[' && text.find(']', i + 1) != std::string::npos) {
      const std::size_t close = text.find(']', i + 1);
      std::string_view list = std::string_view(text).substr(i + 1, close - i - 1);
      out += '[';
      if (!list.empty() && list[0] == '!') {
        out += '^';
        list.remove_prefix(1);
      }
      for (char m : list) {
        // Inside a bracket expression only these mean something to the server.
        if (m == '\\' || m == '^' || m == '[' || m == ']') out += '\\';
        out += m;
      }
      out += ']';
      i = close;
    } else {
      if (std::string_view("\\.^$|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
      out += c;
    }
  }
  return out + "$";
}

std::string DatePart(const Interval& i, const std::string& a) {
  const std::string d = Cat({"CAST(", a, " AS timestamp)"});
  if (i.jet == "w") return Cat({"(CAST(EXTRACT(DOW FROM ", d, ") AS integer) + 1)"});
  if (i.jet == "ww") {  // the week of the year, the one with 1 January first, from Sunday
    return Cat({"(div(CAST(EXTRACT(DOY FROM ", d, ") AS integer) + CAST(EXTRACT(DOW FROM "
                "date_trunc('year', ", d, ")) AS integer) - 1, 7) + 1)"});
  }
  return Cat({"CAST(floor(EXTRACT(", i.field, " FROM ", d, ")) AS integer)"});
}

}  // namespace

Expr Parser::Value(Expr e) const {
  if (!server_) return AsValue(std::move(e));
  if (e.type != Type::Bool) return e;
  // The server's true casts to 1; Jet's True is -1. Null stays Null.
  Expr v = Make(Cat({"(- CAST(", e.sql, " AS integer))"}), Type::Number, true, e.depth + 1,
                AccessType::YesNo);
  v.mayRaise = e.mayRaise;
  return v;
}

Type Parser::ServerColumnType(const std::string& name) const {
  // What the catalog knows of a column of that name decides "+" and the comparisons
  // where the query's scope does not (a column of a derived table, say).
  if (const NameCatalog::Column* c = server_->catalog->ColumnNamed(name)) {
    switch (c->kind) {
      case NameCatalog::Kind::Text: return Type::Text;
      case NameCatalog::Kind::Number: return Type::Number;
      case NameCatalog::Kind::Date: return Type::Date;
      case NameCatalog::Kind::Bool: return Type::Bool;
      case NameCatalog::Kind::Unknown: break;
    }
  }
  return Type::Unknown;
}

std::string Parser::ServerLike(const Expr& value, const Expr& pattern, bool negated) const {
  const std::string no = negated ? " NOT" : "";
  // A literal pattern with a [character list] ([a-c], [!a-c]), Jet's own, becomes the
  // server's case-blind regular expression; any other pattern is ILIKE's, whose escape
  // character is switched off (Jet has none).
  if (pattern.literal && pattern.sql.find('[') != std::string::npos) {
    return Cat({"CAST(", value.sql, " AS text)", no, " ~* ",
                common::QuotedStr(LikeRegex(std::string_view(pattern.sql).substr(1, pattern.sql.size() - 2)))});
  }
  return Cat({Operand(value), no, " ILIKE ", Operand(pattern), " ESCAPE ''"});
}

std::string Parser::ServerTable(const Token& t) {
  const NameCatalog& catalog = *server_->catalog;
  if (const std::string* spelling = catalog.Table(t.text)) return QuoteName(*spelling);
  if (const auto refused = catalog.refused.find(common::LowerCaseAscii(t.text));
      refused != catalog.refused.end()) {
    throw DbError(refused->second);
  }
  throw DbError("The database server has no table or query named '" + t.text + "'.");
}

std::string Parser::ServerNamePart(const Token& t, bool column) {
  const NameCatalog& catalog = *server_->catalog;
  if (column) {
    if (const NameCatalog::Column* c = catalog.ColumnNamed(t.text)) return QuoteName(c->spelling);
  }
  if (const std::string* table = catalog.Table(t.text)) return QuoteName(*table);
  // An alias (of a table, a column or a derived table), folded as its definition is.
  return QuoteName(common::LowerCaseAscii(t.text));
}

std::string Parser::ServerAlias(const Token& t, bool label) {
  std::string folded = common::LowerCaseAscii(t.text);
  if (label && server_->labels != nullptr && folded != t.text) {
    auto& labels = *server_->labels;
    const bool known = std::any_of(labels.begin(), labels.end(),
                                   [&](const auto& l) { return l.first == folded; });
    // The outermost SELECT list is read first: its spelling wins.
    if (!known) labels.emplace_back(folded, t.text);
  }
  return QuoteName(folded);
}

std::string Parser::ServerDerivedAlias() {
  if (!server_) return {};
  return " AS appweb_derived" + std::to_string(++*derived_);
}

std::string Parser::TopPercent(const std::string& core, const std::string& top) {
  if (!server_) return Cat({" LIMIT (SELECT jet_toppercent(COUNT(*), ", top, ") FROM (", core, "))"});
  return Cat({" LIMIT (SELECT CAST(ceil(count(*) * ", top, " / 100.0) AS bigint) FROM (", core, ")",
              ServerDerivedAlias(), ")"});
}

// A side of a comparison: a text that is not a column's compares without regard to
// case as Jet compares, by way of the server's case-blind citext type when it has it.
std::string Parser::ServerCompared(const Expr& e, const Expr& other) const {
  const bool text = e.type == Type::Text && !e.column && (!e.literal || other.type == Type::Text);
  if (text && server_->catalog->citextOid != 0) return Cat({"CAST(", e.sql, " AS citext)"});
  return Operand(e);
}

Expr Parser::ServerBinary(const std::string& op, const Expr& l, const Expr& r, int depth) {
  auto make = [&](std::string sql, Type type, bool atomic = false) {
    return Make(std::move(sql), type, atomic, depth);
  };
  const std::string a = Operand(l), b = Operand(r);
  if (op == "&") return Concat("concat", l, r, depth);
  if (op == "||") return make(Cat({a, " || ", b}), Type::Text);
  if (op == "+") {
    if (l.type == Type::Number && r.type == Type::Number) return make(Cat({a, " + ", b}), Type::Number);
    if (l.type == Type::Text || r.type == Type::Text) return make(Cat({a, " || ", b}), Type::Text);
    if (l.type == Type::Date && r.type != Type::Date) {
      return make(Cat({"(", a, " + ", b, " * INTERVAL '1 day')"}), Type::Date, true);
    }
    if (r.type == Type::Date && l.type != Type::Date) {
      return make(Cat({"(", b, " + ", a, " * INTERVAL '1 day')"}), Type::Date, true);
    }
    return make(Cat({a, " + ", b}), Type::Unknown);
  }
  if (op == "-") {
    if (l.type == Type::Date && r.type == Type::Date) {
      return make(Cat({"(EXTRACT(EPOCH FROM (", a, " - ", b, ")) / 86400)"}), Type::Number, true);
    }
    if (l.type == Type::Date) {
      return make(Cat({"(", a, " - ", b, " * INTERVAL '1 day')"}), Type::Date, true);
    }
    return make(Cat({a, " - ", b}), l.type == Type::Number && r.type == Type::Number ? Type::Number
                                                                                    : Type::Unknown);
  }
  if (op == "*") return make(Cat({a, " * ", b}), Type::Number);
  // "/" always divides as reals; "\" and Mod round both sides to whole numbers first.
  if (op == "/") return make(Cat({"(CAST(", l.sql, " AS float8) / ", b, ")"}), Type::Number, true);
  if (op == "\\") {
    return make(Cat({"div(round(CAST(", l.sql, " AS numeric)), round(CAST(", r.sql, " AS numeric)))"}),
                Type::Number, true);
  }
  if (op == "MOD") {
    return make(Cat({"mod(round(CAST(", l.sql, " AS numeric)), round(CAST(", r.sql, " AS numeric)))"}),
                Type::Number, true);
  }
  if (op == "^") return make(Cat({"power(CAST(", l.sql, " AS float8), ", r.sql, ")"}), Type::Number, true);
  throw DbError("Syntax error in query: unknown operator " + op + ".");
}

// A number as a Currency (numeric(19,4)), as Jet converts one: its float8 times 10000
// rounded half to even (the server's round of a float8; of a numeric it would round
// halves away from zero), as the embedded database's CCur rounds it.
std::string ServerCurrency(const std::string& value) {
  return Cat({"CAST(round(CAST(", value, " AS float8) * 10000) / 10000 AS numeric(19,4))"});
}

Expr Parser::ServerCall(const Token& called, std::vector<Expr>& args, bool distinct, int depth) {
  const std::size_t n = args.size();
  // Left$, Mid$ and the other $ forms are their functions for a text.
  Token name = called;
  if (name.text.size() > 1 && name.text.back() == '$') name.text.pop_back();
  std::vector<std::string> values;
  values.reserve(n);
  for (Expr& a : args) values.push_back(Value(a).sql);
  auto condition = [&](std::size_t i) {
    return args[i].type == Type::Bool ? args[i].sql : Cat({"(", values[i], ") <> 0"});
  };
  auto make = [&](std::string sql, Type type) { return Make(std::move(sql), type, true, depth); };
  auto is = [&](std::string_view jet) { return EqualsNoCase(name.text, jet); };

  if (is("IIf")) {
    Expr e = make(Cat({"CASE WHEN ", condition(0), " THEN ", values[1], " ELSE ", values[2], " END"}),
                  Type::Unknown);
    if (Value(args[1]).type == Value(args[2]).type) e.type = Value(args[1]).type;
    return e;
  }
  if (is("Switch")) {
    std::string sql = "CASE";
    for (std::size_t i = 0; i + 1 < n; i += 2) sql += Cat({" WHEN ", condition(i), " THEN ", values[i + 1]});
    return make(sql + " END", Type::Unknown);
  }
  if (is("Choose")) {
    std::string sql = Cat({"CASE CAST(round(CAST(", values[0], " AS float8)) AS integer)"});
    for (std::size_t i = 1; i < n; ++i) sql += Cat({" WHEN ", std::to_string(i), " THEN ", values[i]});
    return make(sql + " END", Type::Unknown);
  }
  if (is("Nz")) {
    // Jet gives the empty text for Null; a number column takes 0, which the page shows
    // for a Null number anyway, since the server keeps one type per column.
    const std::string fallback = n == 2                       ? values[1]
                                 : args[0].type == Type::Number ? std::string("0")
                                                                : std::string("''");
    return make(Cat({"COALESCE(", values[0], ", ", fallback, ")"}), args[0].type);
  }
  if (is("IsNull")) return make(Cat({"(", values[0], " IS NULL)"}), Type::Bool);
  if (is("CCur") && n == 1) return make(ServerCurrency(values[0]), Type::Number);
  if (is("Format")) return ServerFormat(args, depth);
  if (is("DateAdd") && n == 3) {
    const Interval& i = IntervalOf(args[0], "DateAdd");
    return make(Cat({"(CAST(", values[2], " AS timestamp) + CAST(", values[1], " AS integer) * INTERVAL '",
                     i.step, "')"}),
                Type::Date);
  }
  if (is("DateDiff") && n == 3) {
    return make(DateDiff(IntervalOf(args[0], "DateDiff"), values[1], values[2]), Type::Number);
  }
  if (is("DatePart") && n == 2) {
    return make(DatePart(IntervalOf(args[0], "DatePart"), values[1]), Type::Number);
  }
  for (const ServerForm& f : kForms) {
    if (EqualsNoCase(f.name, name.text) && static_cast<std::size_t>(f.args) == n) {
      return make(Fill(f.sql, values), f.type);
    }
  }
  const std::string lower = common::LowerCaseAscii(name.text);
  if (std::find(kAllowed.begin(), kAllowed.end(), lower) != kAllowed.end()) {
    std::string list;
    for (std::size_t i = 0; i < n; ++i) list += Cat({i > 0 ? ", " : "", values[i]});
    const bool number = lower == "count" || lower == "sum" || lower == "avg" || lower == "length" ||
                        lower == "char_length" || lower == "abs" || lower == "round";
    return make(Cat({lower, distinct ? "(DISTINCT " : "(", list, ")"}),
                number ? Type::Number : Type::Unknown);
  }
  throw DbError("The function " + name.text + " is not available on the database server.");
}

}  // namespace appweb::db::jet
