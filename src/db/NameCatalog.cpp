// The server's names for the dialect layer: see NameCatalog.h.
#include "db/NameCatalog.h"

#include "common/Text.h"

namespace appweb::db {

const std::string* NameCatalog::Table(std::string_view name) const {
  const auto it = tables.find(common::LowerCaseAscii(name));
  return it == tables.end() ? nullptr : &it->second;
}

const NameCatalog::Column* NameCatalog::ColumnNamed(std::string_view name) const {
  const auto it = columns.find(common::LowerCaseAscii(name));
  return it == columns.end() ? nullptr : &it->second;
}

}  // namespace appweb::db
