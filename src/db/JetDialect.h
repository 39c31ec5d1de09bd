// The Jet dialect layer: SQL text from the program and from users is written in Jet
// SQL; TranslateJet turns it into SQLite's SQL before it is prepared. It parses (with
// operator precedence), it does not replace strings: text inside literals and
// [brackets] is never rewritten, and names and values are carried over unchanged.
//
// Threads: pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

struct sqlite3;

namespace appweb::db {

// Returns the SQLite text for a Jet text. Throws DbError on text it cannot read (an
// unclosed literal or bracket, say); other errors are left to the engine. A text that
// is not a query (it does not start with SELECT, TABLE or "(") comes back unchanged;
// what follows the first statement's ";" comes back unchanged after it, for the
// engine's one-statement check. Comments are dropped.
std::string TranslateJet(std::string_view jetSql);

// Registers on a connection the SQL functions that translated text calls (Jet's
// built-ins and the helpers behind "+" and "&"). Called once per connection.
void RegisterJetFunctions(sqlite3* db);

}  // namespace appweb::db
