// Builds the Northwind database file from our SQL script: runs the whole script into a
// new file (written beside the final name, then renamed, so that a failed build never
// leaves a half-made database behind).
#include <sqlite3.h>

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
  if (argc != 3) {
    std::cerr << "usage: nwbuild SCRIPT.sql OUTPUT.db\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "nwbuild: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ostringstream script;
  script << in.rdbuf();

  const std::string output = argv[2];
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
  db.reset();
  if (std::rename(temp.c_str(), output.c_str()) != 0) {
    std::cerr << "nwbuild: cannot rename " << temp << " to " << output << "\n";
    return 1;
  }
  return 0;
}
