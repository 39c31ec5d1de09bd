// appweb-import: the importer of Access files, a process of its own so that a file
// that trips up the reader can end this process but never the server. The server runs
//     appweb-import SOURCE.mdb TARGET.db [JET3-CHARSET]
// and reads its standard output, one line each: "info <text>" for the console, at the
// end "error <text>" when the import failed (exit status 1). libmdb's own complaints
// go to standard error, which the server discards.
//     appweb-import --queries SOURCE.mdb
// prints the rebuilt Jet texts of the file's saved queries in the form data/ keeps.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "db/DbError.h"
#include "db/SavedQueries.h"
#include "db/mdb/AccessImport.h"
#include "db/mdb/AccessReader.h"
#include "db/mdb/SavedQueryText.h"

namespace {

void Line(const char* kind, const std::string& text) {
  std::string oneLine = text;
  for (char& c : oneLine) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::cout << kind << ' ' << oneLine << std::endl;
}

std::string Thousands(long long n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace appweb::db;
  try {
    if (argc == 3 && std::string(argv[1]) == "--queries") {
      const mdb::AccessReader reader(argv[2], "WINDOWS-1252");
      std::vector<SavedQuery> queries;
      for (const auto& q : reader.Queries()) queries.push_back({q.name, mdb::RebuildJetText(q)});
      std::cout << WriteSavedQueries(queries);
      return 0;
    }
    if (argc != 3 && argc != 4) {
      std::cerr << "usage: appweb-import SOURCE.mdb TARGET.db [JET3-CHARSET]\n"
                   "       appweb-import --queries SOURCE.mdb\n";
      return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const mdb::ImportSummary s = mdb::ImportAccessFile(argv[1], argv[2], argc == 4 ? argv[3] : "WINDOWS-1252",
                                                       [](const std::string& text) { Line("info", text); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char took[32];
    std::snprintf(took, sizeof took, "%.2f", seconds);
    Line("info", "Imported " + std::string(argv[1]) + " (" + s.version + "): " + std::to_string(s.tables) + " tables, " + Thousands(s.rows) +
                     " rows, " + std::to_string(s.views) + " saved queries as views, in " + took + " s");
    for (const std::string& note : s.notes) Line("info", "  " + note);
    return 0;
  } catch (const DbError& e) {
    Line("error", e.what());
    return 1;
  } catch (const std::exception& e) {
    Line("error", e.what());
    return 1;
  }
}
