// The parser's knowledge of types: what a column name stands for in the query's scope,
// the columns a "*" stands for, and the coercion matrix applied where two values meet
// (comparisons and arithmetic). A mismatch the types already show is refused before the
// statement runs; a conversion that depends on the value is wrapped in a runtime check
// (jet_asnumber, jet_asdate) that raises Jet's message when the row is evaluated.
#include "db/AccessTypeRules.h"
#include "db/DbError.h"
#include "db/JetParser.h"

namespace appweb::db::jet {
namespace {

Type EmitType(AccessType t) {
  if (IsNumericType(t)) return Type::Number;
  if (IsTextType(t)) return Type::Text;
  if (t == AccessType::DateTime) return Type::Date;
  return Type::Unknown;
}

// Makes an operand its conversion: `sql` is the converted text.
void Convert(Expr& e, std::string sql, AccessType to) {
  e.sql = std::move(sql);
  e.atomic = true;
  e.column = false;
  e.depth += 1;
  e.access = to;
  e.type = EmitType(to);
  e.mayRaise = true;
  e.concatArgs = 0;
  e.literal = false;
}

}  // namespace

Type TypeOfAccess(AccessType t) { return EmitType(t); }

const ScopeColumn* Parser::Resolve(const std::vector<std::string>& parts) const {
  if (parts.empty() || parts.size() > 2) return nullptr;
  const std::string& column = parts.back();
  for (const Scope* s = scope_; s != nullptr; s = s->outer) {
    bool opaque = false;  // a source of unknown columns might hold the name
    bool named = false;   // the qualifier names a source of this scope
    for (const ScopeSource& source : s->sources) {
      if (parts.size() == 2 && !EqualsNoCase(source.name, parts[0])) continue;
      named = true;
      if (!source.known) {
        opaque = true;
        continue;
      }
      for (const ScopeColumn& c : source.columns) {
        if (EqualsNoCase(c.name, column)) return &c;
      }
    }
    if (opaque || named) return nullptr;
  }
  return nullptr;
}

void Parser::StarColumns(const std::string* table, std::vector<ScopeColumn>& out) const {
  bool any = false;
  if (scope_ != nullptr) {
    for (const ScopeSource& source : scope_->sources) {
      if (table != nullptr && !EqualsNoCase(source.name, *table)) continue;
      any = true;
      if (!source.known) {
        ScopeColumn star;
        star.unexpanded = true;
        out.push_back(star);
        continue;
      }
      out.insert(out.end(), source.columns.begin(), source.columns.end());
    }
  }
  if (!any) {
    ScopeColumn star;
    star.unexpanded = true;
    out.push_back(star);
  }
}

ScopeSource Parser::TableSource(const std::vector<std::string>& parts, std::string alias) const {
  ScopeSource source;
  source.name = alias.empty() ? parts.back() : std::move(alias);
  if (catalog_ == nullptr || parts.size() != 1) return source;
  if (const std::vector<CatalogColumn>* columns = catalog_->Columns(parts.back())) {
    source.known = true;
    for (const CatalogColumn& c : *columns) {
      ScopeColumn column;
      column.name = c.name;
      column.type = c.type;
      column.noCase = c.noCase;
      column.wholeOnly = c.wholeOnly;
      source.columns.push_back(std::move(column));
    }
  }
  return source;
}

void Parser::Meet(std::string_view op, Expr& left, Expr& right) const {
  const TypeOutcome outcome = BinaryOutcome(op, left.access, right.access);
  // To a number or a date, where the value decides whether it converts: SQLite's
  // runtime checks, or the server's own conversions, which fail alike on a value that
  // does not convert. A number becomes a date as a count of days from 30 December
  // 1899, as Jet keeps dates.
  const auto convert = [this](Expr& e, AccessType to) {
    if (!server_) {
      const char* check = to == AccessType::DateTime ? "jet_asdate(" : "jet_asnumber(";
      Convert(e, Cat({check, AsValue(e).sql, ")"}), to);
    } else if (to != AccessType::DateTime) {
      Convert(e, Cat({"CAST(", Operand(e), " AS float8)"}), to);
    } else if (IsNumericType(e.access)) {
      Convert(e,
              Cat({"(TIMESTAMP '1899-12-30 00:00:00' + CAST(", e.sql,
                   " AS float8) * INTERVAL '1 day')"}),
              to);
    } else {
      Convert(e, Cat({"CAST(", Operand(e), " AS timestamp)"}), to);
    }
  };
  const auto textual = [](const Expr& e) { return IsTextType(e.access); };
  switch (outcome.coercion) {
    case Coercion::None: break;
    case Coercion::Mismatch: throw DbError(std::string(kDataTypeMismatch));
    case Coercion::TextToNumber:
      if (textual(left)) convert(left, AccessType::Double);
      if (textual(right)) convert(right, AccessType::Double);
      break;
    case Coercion::TextToDate:
      if (textual(left)) convert(left, AccessType::DateTime);
      if (textual(right)) convert(right, AccessType::DateTime);
      break;
    case Coercion::NumberToDate:
      if (IsNumericType(left.access)) convert(left, AccessType::DateTime);
      if (IsNumericType(right.access)) convert(right, AccessType::DateTime);
      break;
  }
}

}  // namespace appweb::db::jet
