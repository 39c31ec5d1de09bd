// The catalog's order: see Catalog.h.
#include "db/Catalog.h"

#include <algorithm>

#include "common/Text.h"

namespace appweb::db {

void SortCatalog(std::vector<CatalogObject>& objects) {
  const auto lessNoCase = [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return common::LowerAscii(x) < common::LowerAscii(y);
    });
  };
  std::stable_sort(objects.begin(), objects.end(), [&](const CatalogObject& a, const CatalogObject& b) {
    if (a.kind != b.kind) return a.kind == CatalogKind::Table;
    return lessNoCase(a.name, b.name);
  });
}

std::string RefusalMessage(CatalogKind kind, std::string_view name, std::string_view refusal) {
  if (kind == CatalogKind::Table) {
    return "The table '" + std::string(name) + "' could not be read from the Access file: " +
           std::string(refusal) + ".";
  }
  return "The saved query '" + std::string(name) + "' cannot be used here: " + std::string(refusal) + ".";
}

}  // namespace appweb::db
