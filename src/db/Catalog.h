// What a database holds, as the schema service shows it: its tables and saved queries
// (views), each with its columns, their Access types and whether they may hold Null,
// and for a table the engine's estimate of its rows when it keeps one. Every backend
// answers it from its own catalog (Connection::Catalog), so the page's schema panel
// works the same on any of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/AccessType.h"

namespace appweb::db {

struct CatalogColumn {
  std::string name;
  AccessType type = AccessType::Unknown;
  int size = 0;          // Text(n) and Binary(n): n; 0 for every other type
  bool nullable = true;  // false for a required column or a primary key's
  // Its texts compare without regard to case (ASCII letters folded), as Access
  // compares every text; false where the backend compares them byte by byte.
  bool noCase = false;
  // It holds whole numbers only, each one an integer of the engine (an embedded
  // table's rowid under a name of its own, an INTEGER PRIMARY KEY); false when not known.
  bool wholeOnly = false;
};

enum class CatalogKind : std::uint8_t { Table, Query };

struct CatalogObject {
  std::string name;
  CatalogKind kind = CatalogKind::Table;
  // The engine's estimate of the table's rows (from its statistics); -1 when it keeps
  // none, and always for a query.
  std::int64_t estimatedRows = -1;
  std::vector<CatalogColumn> columns;  // in the table's order
  // Not empty: a saved query that could not be made a row source here (or a table of
  // an Access file that could not be read), and why ("it asks for parameter values
  // when it runs"); it has no columns, and a statement naming it fails with
  // RefusalMessage.
  std::string refusal;
};

// The order every backend lists its catalog in: the tables, then the saved queries,
// each group by name without regard to case.
void SortCatalog(std::vector<CatalogObject>& objects);

// What a statement naming a refused saved query (or an unreadable table) fails with,
// on every backend: "The saved query 'Sales by Year' cannot be used here: it asks for
// parameter values when it runs."
std::string RefusalMessage(CatalogKind kind, std::string_view name, std::string_view refusal);

}  // namespace appweb::db
