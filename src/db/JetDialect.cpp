// Placeholder until the dialect layer lands: text passes through unchanged.
#include "db/JetDialect.h"

namespace appweb::db {
std::string TranslateJet(std::string_view jetSql) { return std::string(jetSql); }
void RegisterJetFunctions(sqlite3*) {}
}  // namespace appweb::db
