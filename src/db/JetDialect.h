// The Jet dialect layer: SQL text from the program and from users is written in Jet
// SQL; TranslateJet turns it into SQLite's SQL before it is prepared, and
// TranslateJetForServer into a database server's. It parses (with
// operator precedence), it does not replace strings: text inside literals and
// [brackets] is never rewritten, and names and values are carried over unchanged.
//
// Threads: pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/AccessType.h"
#include "db/Catalog.h"
#include "db/NameCatalog.h"

struct sqlite3;

namespace appweb::db {

// What a backend tells the dialect layer about its tables and views, so that column
// references have types and texts keep their column's comparison rule: the columns of
// its catalog (Catalog.h). Called during a translation, on the translating thread.
class JetCatalog {
 public:
  virtual ~JetCatalog() = default;
  // The columns of the table or view of that name (matched as the backend matches
  // names), in order; null when there is none. The result stays valid while the
  // catalog lives.
  virtual const std::vector<CatalogColumn>* Columns(std::string_view table) const = 0;
};

// A result column of a translated query: its name and the Access type Jet gives it.
struct ResultColumn {
  std::string name;
  AccessType type = AccessType::Unknown;  // Unknown: the values decide
  bool mayRaise = false;  // an operation in it can raise an error for some row
};

// A translation and what is known of its result's columns. A "*" over a source whose
// columns are not known stands for any number of columns, so the types are given as the
// columns from the first on (`head`) and, after such a "*", the last columns (`tail`);
// `complete` when `head` is every column.
struct JetTranslation {
  std::string sql;
  std::vector<ResultColumn> head;
  std::vector<ResultColumn> tail;
  bool complete = false;

  // The Access type of result column `index` of `count` (Unknown when not known).
  AccessType TypeOf(int index, int count) const;
};

// Returns the SQLite text for a Jet text. Throws DbError on text it cannot read (an
// unclosed literal or bracket, say); other errors are left to the engine. A text that
// is not a query (it does not start with SELECT, TABLE or "(") comes back unchanged;
// what follows the first statement's ";" comes back unchanged after it, for the
// engine's one-statement check. Comments are dropped.
std::string TranslateJet(std::string_view jetSql);

// The same, with the column types of the result, found through `catalog` (null: no
// table is known). Also throws DbError for a type mismatch known from the types, with
// Jet's message "Data type mismatch in criteria expression.".
JetTranslation TranslateJet(std::string_view jetSql, const JetCatalog* catalog);

// Returns a database server's (PostgreSQL's) text for a Jet query, with the column
// types of the result as TranslateJet gives them: names resolved against the server's
// names, types through `catalog` (null: none known). Only a query is translated: any
// other text, and a text with more than one statement, is refused with DbError, as is
// a function the layer does not write. labels receives the result column names the
// translation folded to lower case, each with its spelling in the query.
JetTranslation TranslateJetForServer(std::string_view jetSql, const NameCatalog& names,
                                     const JetCatalog* catalog,
                                     std::vector<std::pair<std::string, std::string>>* labels);

// Registers on a connection the SQL functions that translated text calls (Jet's
// built-ins and the helpers behind "+" and "&"). Called once per connection.
void RegisterJetFunctions(sqlite3* db);

}  // namespace appweb::db
