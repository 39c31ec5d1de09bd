// Builds the Northwind database file from our SQL script and the Jet texts of the Access
// file's saved queries: runs the whole script into a new file, then makes each saved
// query a view (or records why it cannot be one) as the importer of Access files does,
// so a saved query answers the same on both. The file is written beside the final
// name, then renamed, so that a failed build never leaves a half-made database behind.
#include <sqlite3.h>

#include "db/DbError.h"
#include "db/JetDialect.h"
#include "db/SavedQueries.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

namespace {
struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FreeMessage {
  void operator()(char* m) const { sqlite3_free(m); }
};
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: nwbuild SCRIPT.sql QUERIES.txt OUTPUT.db\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "nwbuild: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ostringstream script;
  script << in.rdbuf();

  std::ifstream queriesIn(argv[2], std::ios::binary);
  if (!queriesIn) {
    std::cerr << "nwbuild: cannot read " << argv[2] << "\n";
    return 1;
  }
  std::ostringstream queriesText;
  queriesText << queriesIn.rdbuf();

  const std::string output = argv[3];
  const std::string temp = output + ".tmp";
  std::remove(temp.c_str());
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(temp.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  std::unique_ptr<sqlite3, CloseDb> db(raw);
  if (rc != SQLITE_OK) {
    std::cerr << "nwbuild: cannot create " << temp << ": " << sqlite3_errmsg(raw) << "\n";
    return 1;
  }
  char* rawMessage = nullptr;
  if (sqlite3_exec(db.get(), script.str().c_str(), nullptr, nullptr, &rawMessage) != SQLITE_OK) {
    std::unique_ptr<char, FreeMessage> message(rawMessage);
    std::cerr << "nwbuild: " << (message ? message.get() : "error") << "\n";
    db.reset();
    std::remove(temp.c_str());
    return 1;
  }
  try {
    // The views are checked as the server's connections use them: with the Jet
    // functions and without trusting the schema.
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    appweb::db::RegisterJetFunctions(db.get());
    appweb::db::InstallSavedQueries(db.get(), appweb::db::ReadSavedQueries(queriesText.str()));
  } catch (const appweb::db::DbError& e) {
    std::cerr << "nwbuild: " << e.what() << "\n";
    db.reset();
    std::remove(temp.c_str());
    return 1;
  }
  db.reset();
  if (std::rename(temp.c_str(), output.c_str()) != 0) {
    std::cerr << "nwbuild: cannot rename " << temp << " to " << output << "\n";
    return 1;
  }
  return 0;
}
