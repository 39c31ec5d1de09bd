// Imports an Access file into a new SQLite file: its user tables with the Jet types
// declared as the bundled database declares them (so each column gets the field class
// Access gives it), every row with its exact values, the primary keys and indexes, the
// statistics the query planner uses, and the saved queries as views (SavedQueries.h).
// A table that cannot be read is left out and recorded with the reason; the others are
// still imported. Runs in the importer's own process (appweb-import).
//
// Threads: one import per call; nothing shared.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace appweb::db::mdb {

struct ImportSummary {
  std::string version;  // "Jet 4", ...
  int tables = 0;
  long long rows = 0;
  int views = 0;
  std::vector<std::string> notes;  // a line for each table or query left out, and why
};

// Reads `source` and writes the new file `target` (which must not exist). Lines for the
// console (progress on a large file) go to `report`. Throws DbError when the source is
// no readable Access file or the target cannot be written; the caller removes the
// target then.
ImportSummary ImportAccessFile(const std::string& source, const std::string& target,
                               const std::string& jet3Charset,
                               const std::function<void(const std::string&)>& report);

}  // namespace appweb::db::mdb
