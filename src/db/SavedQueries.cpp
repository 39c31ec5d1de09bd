// Saved queries as views, and the refusals of those that cannot be: see SavedQueries.h.
#include "db/SavedQueries.h"

#include <cstring>
#include <memory>
#include <set>

#include "db/Catalog.h"
#include "db/DbError.h"
#include "db/JetDialect.h"
#include "common/Text.h"
#include "db/JetParser.h"
#include "db/sqlite/SqliteCatalog.h"
#include "db/sqlite/SqliteHandles.h"

namespace appweb::db {

namespace {

using common::EqualsNoCase;
using common::QuotedStr;
using jet::QuoteName;

using Statement = sqlite::StatementPtr;

void Exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message != nullptr ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    throw DbError("Cannot write the saved queries: " + text);
  }
}

// The column list of a view, named as Jet names a query's columns: a column's alias,
// else its own name, and where two columns of different inputs have the same name,
// each as "table.column" ("Customers.CompanyName", "Shippers.CompanyName"). Empty when
// the statement cannot be prepared yet (it names a view made later): the engine's own
// names then, and the caller tries again once more views are made.
std::string ColumnNames(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return {};
  }
  Statement stmt(raw);
  const int n = sqlite3_column_count(stmt.get());
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) {
    std::string name = sqlite3_column_name(stmt.get(), i);
    // SQLite reads Jet's parenthesised joins as sub-queries and names a column whose
    // name repeats inside one "name:1"; Jet names it after its column.
    const char* origin = sqlite3_column_origin_name(stmt.get(), i);
    if (origin != nullptr && name.size() > std::strlen(origin) && name.rfind(origin, 0) == 0 &&
        name[std::strlen(origin)] == ':') {
      name = origin;
    }
    names.push_back(std::move(name));
  }
  std::string list;
  for (int i = 0; i < n; ++i) {
    std::string name = names[static_cast<std::size_t>(i)];
    const char* table = sqlite3_column_table_name(stmt.get(), i);
    const char* origin = sqlite3_column_origin_name(stmt.get(), i);
    int same = 0;
    for (const auto& other : names) same += EqualsNoCase(other, name) ? 1 : 0;
    if (same > 1 && table != nullptr && origin != nullptr && EqualsNoCase(origin, name)) {
      name = std::string(table) + "." + name;
    }
    list += (i == 0 ? "" : ", ") + QuoteName(name);
  }
  return " (" + list + ")";
}

// The words of a Jet text outside its literals, brackets as names, with the character
// that follows each ('!' marks a form or report reference) and its nesting depth.
struct Word {
  std::string text;
  bool bracketed;
  char next;
  int depth;
};

std::vector<Word> Words(std::string_view s) {
  std::vector<Word> words;
  int depth = 0;
  std::size_t i = 0;
  const auto nextChar = [&](std::size_t at) { return at < s.size() ? s[at] : '\0'; };
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\'' || c == '"') {  // a literal; a doubled quote stays inside
      const char q = c;
      ++i;
      while (i < s.size() && !(s[i] == q && nextChar(i + 1) != q)) i += s[i] == q ? 2 : 1;
      ++i;
    } else if (c == '[') {
      const std::size_t end = s.find(']', i);
      const std::size_t stop = end == std::string_view::npos ? s.size() : end;
      words.push_back({std::string(s.substr(i + 1, stop - i - 1)), true, nextChar(stop + 1), depth});
      i = stop + 1;
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') {
      std::size_t j = i;
      while (j < s.size() && ((s[j] >= 'A' && s[j] <= 'Z') || (s[j] >= 'a' && s[j] <= 'z') ||
                              (s[j] >= '0' && s[j] <= '9') || s[j] == '_')) {
        ++j;
      }
      words.push_back({std::string(s.substr(i, j - i)), false, nextChar(j), depth});
      i = j;
    } else {
      if (c == '(') ++depth;
      if (c == ')') --depth;
      ++i;
    }
  }
  return words;
}

}  // namespace

std::string SavedQueryRefusal(std::string_view name, std::string_view jet) {
  if (name.size() >= 4 && EqualsNoCase(name.substr(0, 4), "~sq_")) {
    return "it is a hidden query that belongs to a form or report";
  }
  const std::vector<Word> words = Words(jet);
  if (words.empty()) return "its text is empty";
  const std::string& first = words.front().text;
  if (EqualsNoCase(first, "PARAMETERS")) return "it asks for parameter values when it runs";
  if (EqualsNoCase(first, "TRANSFORM")) return "it is a crosstab query, whose columns depend on its data";
  for (const char* action : {"INSERT", "UPDATE", "DELETE", "CREATE", "ALTER", "DROP"}) {
    if (EqualsNoCase(first, action)) {
      return "it is an action query (" + std::string(action) + "), and the database is read-only";
    }
  }
  for (const Word& w : words) {
    if (!w.bracketed && w.depth == 0 && EqualsNoCase(w.text, "INTO")) {
      return "it is an action query (a make-table query), and the database is read-only";
    }
    if (w.next == '!' && (EqualsNoCase(w.text, "Forms") || EqualsNoCase(w.text, "Reports"))) {
      return "it reads values from an open form or report (" + w.text + "!...), which the server has not";
    }
  }
  if (!EqualsNoCase(first, "SELECT") && !EqualsNoCase(first, "TABLE")) {
    return "it is not a SELECT query";
  }
  return {};
}

std::vector<SavedQueryOutcome> InstallSavedQueries(sqlite3* db, const std::vector<SavedQuery>& queries,
                                                   const std::vector<UnreadableTable>& tables) {
  std::vector<SavedQueryOutcome> outcomes;
  std::vector<std::string> translated(queries.size());
  std::vector<std::size_t> pending;  // not refused, view not made yet
  for (std::size_t i = 0; i < queries.size(); ++i) {
    SavedQueryOutcome outcome{queries[i].name, SavedQueryRefusal(queries[i].name, queries[i].jet)};
    if (outcome.refusal.empty()) pending.push_back(i);
    outcomes.push_back(std::move(outcome));
  }
  // Each text is translated with the types of the tables and views it reads, as the
  // same text typed into the page would be: its comparisons and joins of texts meet as
  // Jet has them meet, and a mismatch the types show refuses the query.
  sqlite::SqliteCatalog catalog;
  catalog.Reset(db);
  const auto translate = [&](std::size_t i) {
    try {
      translated[i] = TranslateJet(queries[i].jet, &catalog).sql;
      return true;
    } catch (const DbError& e) {
      outcomes[i].refusal = std::string("its text cannot be translated: ") + e.what();
      return false;
    }
  };
  // A query may read another saved query: each view is made once the statement behind
  // it prepares, that is once the views it reads exist (and its text is translated
  // again once they do, to know their types); what never prepares is refused with the
  // engine's words.
  std::set<std::size_t> views;
  for (bool madeOne = true; madeOne && !pending.empty();) {
    madeOne = false;
    for (auto it = pending.begin(); it != pending.end();) {
      if (!translate(*it)) {
        it = pending.erase(it);
        continue;
      }
      const std::string columns = ColumnNames(db, translated[*it]);
      if (columns.empty()) {
        ++it;
        continue;
      }
      Exec(db, "CREATE VIEW " + QuoteName(queries[*it].name) + columns + " AS " + translated[*it]);
      catalog.Reset(db);  // it knew the new view as no table
      views.insert(*it);
      it = pending.erase(it);
      madeOne = true;
    }
  }
  for (std::size_t i : pending) {
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db, translated[i].c_str(), -1, &raw, nullptr);
    sqlite3_finalize(raw);
    outcomes[i].refusal = std::string("it cannot be run here: ") + sqlite3_errmsg(db);
  }
  // Each view once more as a statement reads it (through views, with the schema not
  // trusted): drop those the engine refuses, and again until none fails (a view over
  // a dropped one fails next).
  for (bool dropped = true; dropped;) {
    dropped = false;
    for (auto it = views.begin(); it != views.end();) {
      SavedQueryOutcome& o = outcomes[*it];
      sqlite3_stmt* raw = nullptr;
      const std::string probe = "SELECT * FROM " + QuoteName(o.name);
      const int rc = sqlite3_prepare_v2(db, probe.c_str(), -1, &raw, nullptr);
      Statement stmt(raw);
      if (rc == SQLITE_OK) {
        ++it;
        continue;
      }
      o.refusal = std::string("it cannot be run here: ") + sqlite3_errmsg(db);
      stmt.reset();
      Exec(db, "DROP VIEW " + QuoteName(o.name));
      it = views.erase(it);
      dropped = true;
    }
  }
  // The catalog: one row for each query and each unreadable table.
  std::string rows;
  const auto row = [&](const std::string& name, const char* kind, const std::string* jet,
                       const std::string& refusal) {
    rows += std::string(rows.empty() ? "" : ", ") + "(" + QuotedStr(name) + ", '" + kind + "', " +
            (jet != nullptr ? QuotedStr(*jet) : "NULL") + ", " + (refusal.empty() ? "NULL" : QuotedStr(refusal)) + ")";
  };
  for (std::size_t i = 0; i < queries.size(); ++i) row(queries[i].name, "query", &queries[i].jet, outcomes[i].refusal);
  for (const UnreadableTable& t : tables) row(t.name, "table", nullptr, t.reason);
  Exec(db, "CREATE VIEW " + std::string(kSavedQueriesView) + " (name, kind, jet, refusal) AS " +
               (rows.empty() ? std::string("SELECT NULL, NULL, NULL, NULL WHERE 0") : "VALUES " + rows));
  return outcomes;
}

std::string ExplainEngineError(sqlite3* db, const std::string& message) {
  constexpr std::string_view kNoSuchTable = "no such table: ";
  if (message.rfind(kNoSuchTable, 0) != 0) return message;
  std::string name = message.substr(kNoSuchTable.size());
  if (name.rfind("main.", 0) == 0) name.erase(0, 5);
  sqlite3_stmt* raw = nullptr;
  const std::string sql = "SELECT kind, refusal FROM " + std::string(kSavedQueriesView) +
                          " WHERE name = ? COLLATE NOCASE AND refusal IS NOT NULL";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return message;  // a database without saved queries
  }
  Statement stmt(raw);
  sqlite3_bind_text(stmt.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(stmt.get()) != SQLITE_ROW) return message;
  const std::string kind = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
  const std::string refusal = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 1));
  return RefusalMessage(kind == "table" ? CatalogKind::Table : CatalogKind::Query, name, refusal);
}

std::string WriteSavedQueries(const std::vector<SavedQuery>& queries) {
  std::string out;
  for (const SavedQuery& q : queries) out += "[" + q.name + "]\n" + q.jet + "\n\n";
  return out;
}

std::vector<SavedQuery> ReadSavedQueries(std::string_view text) {
  std::vector<SavedQuery> queries;
  bool inQuery = false;
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      inQuery = false;
    } else if (!inQuery) {
      if (line.size() < 3 || line.front() != '[' || line.back() != ']') {
        throw DbError("Saved queries, line " + std::to_string(lineNumber) + ": a query's name in brackets was expected.");
      }
      queries.push_back({std::string(line.substr(1, line.size() - 2)), {}});
      inQuery = true;
    } else {
      std::string& jet = queries.back().jet;
      if (!jet.empty()) jet += '\n';
      jet += line;
    }
  }
  return queries;
}

}  // namespace appweb::db
