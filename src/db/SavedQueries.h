// Saved queries of an Access database as row sources: each query's Jet text becomes an
// SQLite view of the same name through the dialect layer, so that its name works in
// FROM, in joins and in sub-queries like a table's. A query that cannot be one (a
// hidden query of a form, an action query, a crosstab, a query that asks for parameter
// values, a text the dialect layer cannot translate) gets no view; its name and the
// reason are kept in the view appweb_saved_queries (a view, so that the database's
// tables stay the source's own), and a statement that names it is
// refused with that reason instead of "no such table". The importer of Access files and
// the build of the bundled database (data/nwbuild) both install them here, so a saved
// query answers the same on both.
//
// Threads: pure functions over the connection passed in, used by one thread at a time.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

namespace appweb::db {

// What appweb adds to a database it makes: the view that lists every saved query and
// unreadable table with its refusal, and the table where the cache of an Access file
// records the file it was made from. They are ours, not the user's: the catalog of row
// sources leaves them out.
inline constexpr std::string_view kSavedQueriesView = "appweb_saved_queries";
inline constexpr std::string_view kCacheFingerprintTable = "appweb_cache";
inline bool IsOwnObject(std::string_view name) {
  return name == kSavedQueriesView || name == kCacheFingerprintTable;
}

struct SavedQuery {
  std::string name;
  std::string jet;  // the Jet text, ending in ";"
};

// What InstallSavedQueries made of each query, in the order given.
struct SavedQueryOutcome {
  std::string name;
  std::string refusal;  // empty: a view
};

// Why a saved query cannot be a row source ("it is a crosstab query", ...), or empty.
// Read from its name (hidden queries start with "~sq_") and its text.
std::string SavedQueryRefusal(std::string_view name, std::string_view jet);

// A table of the source that could not be imported, and why.
struct UnreadableTable {
  std::string name;
  std::string reason;
};

// Creates the views and appweb_saved_queries on a writable connection with the Jet
// functions registered. A view whose statement the engine then refuses (a name that
// does not exist, a function unknown to the dialect layer) is dropped again and refused
// with the engine's words; so are the views that use it. The unreadable tables are
// recorded too, so that a statement naming one is refused with its reason. Throws
// DbError when the database cannot be written.
std::vector<SavedQueryOutcome> InstallSavedQueries(sqlite3* db, const std::vector<SavedQuery>& queries,
                                                   const std::vector<UnreadableTable>& tables = {});

// The message for an engine error: when it is "no such table: X" and X is a refused
// saved query or an unreadable table, says so with the reason; else the error as is.
std::string ExplainEngineError(sqlite3* db, const std::string& message);

// The text form of a list of saved queries, as data/ keeps Northwind's: for each query
// a line "[name]", its text on the lines after, and a blank line.
std::string WriteSavedQueries(const std::vector<SavedQuery>& queries);
// Reads that form back. Throws DbError on a text that is not in it.
std::vector<SavedQuery> ReadSavedQueries(std::string_view text);

}  // namespace appweb::db
