// Rebuilding a saved query's Jet text from MSysQueries: see SavedQueryText.h.
//
// MSysQueries holds a query as rows, each an attribute with its parts:
//   1 the query's type (Flag), the target table of an action query (Name1)
//   2 a parameter (Name1) and its data type (Flag)
//   3 the SELECT predicates (Flag bits below) and TOP's number (Name1)
//   5 an input: a table or query (Name1) with its alias (Name2), or a sub-query
//     (Expression) with its alias; the members of a UNION are such sub-queries
//   6 an output column (Expression) and its alias (Name1); in a crosstab, Flag says
//     value (0), column heading (1) or row heading (2)
//   7 a join of two inputs named by alias or name (Name1, Name2) on Expression; Flag
//     1 inner, 2 left, 3 right
//   8 WHERE, 9 GROUP BY (one row per term), 10 HAVING, 11 ORDER BY (Name1 "D": down)
#include "db/mdb/SavedQueryText.h"

#include <memory>
#include <string_view>
#include <vector>

#include "common/Text.h"
#include "db/JetParser.h"

namespace appweb::db::mdb {

namespace {

using common::EqualsNoCase;
using jet::Cat;

enum Attribute {
  kType = 1, kParameter = 2, kPredicates = 3, kInput = 5, kColumn = 6, kJoin = 7,
  kWhere = 8, kGroupBy = 9, kHaving = 10, kOrderBy = 11,
};

// Predicate bits of attribute 3.
constexpr int kSelectStar = 1;
constexpr int kDistinct = 2;      // in a UNION: the members' rows are made distinct
constexpr int kOwnerAccess = 4;
constexpr int kDistinctRow = 8;
constexpr int kTop = 16;
constexpr int kPercent = 32;

// Query types, as attribute 1 counts them.
enum QueryType {
  kSelect = 1, kMakeTable = 2, kAppend = 3, kUpdate = 4, kDelete = 5, kCrosstab = 6,
  kDataDefinition = 7, kPassThrough = 8, kUnion = 9,
};

// The type from MSysObjects.Flags, whose bits 4..7 hold it in another order.
int TypeOfObjectFlags(int flags) {
  switch (flags & 0xF0) {
    case 16: return kCrosstab;
    case 32: return kDelete;
    case 48: return kUpdate;
    case 64: return kAppend;
    case 80: return kMakeTable;
    case 96: return kDataDefinition;
    case 112: return kPassThrough;
    case 128: return kUnion;
    default: return kSelect;
  }
}

// A name as Access writes it: bare when it is a plain word, else in brackets.
std::string Name(std::string_view name) {
  bool plain = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
  for (char c : name) {
    const bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!word) plain = false;
  }
  std::string out;
  if (!plain) out += '[';
  out.append(name);
  if (!plain) out += ']';
  return out;
}

std::string ParameterType(int flag) {
  switch (flag) {
    case 1: return "Bit";
    case 2: return "Byte";
    case 3: return "Short";
    case 4: return "Long";
    case 5: return "Currency";
    case 6: return "IEEESingle";
    case 7: return "IEEEDouble";
    case 8: return "DateTime";
    case 9: return "Binary";
    case 10: return "Text";
    case 11: return "LongBinary";
    case 12: return "LongText";
    case 15: return "Guid";
    case 16: return "Decimal";
    default: return "Value";
  }
}

std::string Joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

// CR LF and CR inside stored expressions become LF, so the text has one kind of line end.
std::string Lines(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The FROM clause: each input, then each join folds the two inputs it names into one
// nested join, as Access nests them ("a INNER JOIN (b INNER JOIN c ON ...) ON ...").
class FromClause {
 public:
  void AddInput(const QueryRow& row) {
    auto item = std::make_unique<Item>();
    if (!row.expression.empty()) {
      item->text = Cat({"(", Lines(row.expression), ") AS ", Name(row.name2)});
      item->names.push_back(row.name2);
    } else {
      item->text = Name(row.name1);
      if (!row.name2.empty()) item->text += " AS " + Name(row.name2);
      item->names.push_back(row.name2.empty() ? row.name1 : row.name2);
    }
    items_.push_back(std::move(item));
  }

  void AddJoin(const QueryRow& row) {
    const std::size_t left = Find(row.name1), right = Find(row.name2);
    if (left == items_.size() || right == items_.size()) return;  // names no input
    const std::string on = Lines(row.expression);
    if (left == right) {  // both already joined: one more condition on that join
      items_[left]->conditions.push_back(on);
      return;
    }
    const char* kind = row.flag == 2 ? " LEFT JOIN " : (row.flag == 3 ? " RIGHT JOIN " : " INNER JOIN ");
    auto joined = std::make_unique<Item>();
    joined->text = Wrapped(*items_[left]) + kind + Wrapped(*items_[right]);
    joined->conditions.push_back(on);
    joined->isJoin = true;
    joined->names = items_[left]->names;
    joined->names.insert(joined->names.end(), items_[right]->names.begin(), items_[right]->names.end());
    items_[left] = std::move(joined);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(right));
  }

  std::string Text() const {
    std::vector<std::string> parts;
    for (const auto& item : items_) parts.push_back(Rendered(*item));
    return Joined(parts, ", ");
  }

 private:
  struct Item {
    std::string text;                     // without the ON conditions
    std::vector<std::string> conditions;  // of the outermost join
    std::vector<std::string> names;       // the inputs inside, by alias or name
    bool isJoin = false;
  };

  static std::string Rendered(const Item& item) {
    if (!item.isJoin) return item.text;
    if (item.conditions.size() == 1) return Cat({item.text, " ON ", item.conditions[0]});
    return Cat({item.text, " ON (", Joined(item.conditions, ") AND ("), ")"});
  }
  static std::string Wrapped(const Item& item) {
    return item.isJoin ? Cat({"(", Rendered(item), ")"}) : item.text;
  }
  std::size_t Find(const std::string& name) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      for (const auto& n : items_[i]->names) {
        if (EqualsNoCase(n, name)) return i;
      }
    }
    return items_.size();
  }

  std::vector<std::unique_ptr<Item>> items_;
};

}  // namespace

std::string RebuildJetText(const QueryDefinition& query) {
  int type = TypeOfObjectFlags(query.objectFlags);
  int predicates = 0;
  std::string top, target;
  std::vector<std::string> parameters, columns, where, groupBy, having, orderBy, unionMembers;
  std::vector<std::string> rowHeadings, values, pivot, assignments, targetColumns;
  FromClause from;
  for (const QueryRow& row : query.rows) {
    switch (row.attribute) {
      case kType:
        if (row.hasFlag && row.flag >= kSelect && row.flag <= kUnion) type = row.flag;
        target = row.name1;
        break;
      case kParameter: {
        const std::string name = !row.name1.empty() && row.name1[0] == '[' ? row.name1 : Name(row.name1);
        parameters.push_back(name + " " + ParameterType(row.flag));
        break;
      }
      case kPredicates:
        predicates = row.flag;
        top = row.name1;
        break;
      case kInput:
        if (!row.expression.empty() && row.name1.empty()) unionMembers.push_back(Lines(row.expression));
        from.AddInput(row);
        break;
      case kColumn: {
        std::string column = Lines(row.expression);
        if (!row.name1.empty()) column += " AS " + Name(row.name1);
        columns.push_back(column);
        if (type == kCrosstab) {
          (row.flag == 1 ? pivot : row.flag == 2 ? rowHeadings : values).push_back(row.flag == 1 ? Lines(row.expression) : column);
        }
        if (type == kUpdate) assignments.push_back(row.name1 + " = " + Lines(row.expression));
        if (type == kAppend) {
          targetColumns.push_back(Name(row.name1));
          columns.back() = Lines(row.expression);
        }
        break;
      }
      case kJoin: from.AddJoin(row); break;
      case kWhere: where.push_back(Lines(row.expression)); break;
      case kGroupBy:
        if (!(type == kCrosstab && row.flag == 1)) groupBy.push_back(Lines(row.expression));
        break;
      case kHaving: having.push_back(Lines(row.expression)); break;
      case kOrderBy: {
        const bool down = row.name1 == "D" || row.name1 == "d";
        orderBy.push_back(Lines(row.expression) + (down ? " DESC" : ""));
        break;
      }
      default: break;
    }
  }

  std::string text;
  if (!parameters.empty()) text += "PARAMETERS " + Joined(parameters, ", ") + ";\n";
  std::string tail;
  if (!where.empty()) tail += "\nWHERE " + Joined(where, " AND ");
  if (!groupBy.empty()) tail += "\nGROUP BY " + Joined(groupBy, ", ");
  if (!having.empty()) tail += "\nHAVING " + Joined(having, " AND ");

  if (type == kUnion) {
    text += Joined(unionMembers, (predicates & kDistinct) ? "\nUNION " : "\nUNION ALL ");
    if (!orderBy.empty()) text += "\nORDER BY " + Joined(orderBy, ", ");
    return text + ";";
  }
  if (type == kDataDefinition || type == kPassThrough) {
    return text + (columns.empty() ? std::string() : columns.front()) + ";";
  }

  std::string select = "SELECT ";
  if (predicates & kDistinct) select += "DISTINCT ";
  if (predicates & kDistinctRow) select += "DISTINCTROW ";
  if (predicates & kTop) select += "TOP " + top + ((predicates & kPercent) ? " PERCENT " : " ");
  std::vector<std::string> list = type == kCrosstab ? rowHeadings : columns;
  if (predicates & kSelectStar) list.insert(list.begin(), "*");
  const std::string fromText = from.Text();

  switch (type) {
    case kCrosstab:
      text += "TRANSFORM " + Joined(values, ", ") + "\n" + select + Joined(list, ", ") + "\nFROM " +
              fromText + tail + "\nPIVOT " + Joined(pivot, ", ");
      break;
    case kMakeTable:
      text += select + Joined(list, ", ") + " INTO " + Name(target) + "\nFROM " + fromText + tail;
      break;
    case kAppend:
      text += "INSERT INTO " + Name(target) + " ( " + Joined(targetColumns, ", ") + " )\n" + select +
              Joined(list, ", ") + "\nFROM " + fromText + tail;
      break;
    case kUpdate:
      text += "UPDATE " + fromText + " SET " + Joined(assignments, ", ") + tail;
      break;
    case kDelete:
      text += "DELETE " + (list.empty() ? std::string("*") : Joined(list, ", ")) + "\nFROM " + fromText + tail;
      break;
    default:
      text += select + Joined(list, ", ");
      if (!fromText.empty()) text += "\nFROM " + fromText;
      text += tail;
      break;
  }
  if (type != kCrosstab && type != kUpdate && !orderBy.empty()) text += "\nORDER BY " + Joined(orderBy, ", ");
  if (predicates & kOwnerAccess) text += "\nWITH OWNERACCESS OPTION";
  return text + ";";
}

}  // namespace appweb::db::mdb
