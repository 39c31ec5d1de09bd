// Writes Northwind's saved queries as PostgreSQL views, a psql script on standard output:
// each Jet text of data/northwind-queries.txt translated by the dialect layer for the
// server, named and ordered as the bundled database's views (so a view comes after the
// views it reads, and its columns keep Jet's names). The names the translation resolves
// against are the bundled database's tables and views, which are the server's as well:
// the server's Northwind is made from the same data (data/make-northwind-pg.py).
//
// A saved query that gets no view is listed with its reason in the table
// appweb_saved_queries (name, kind, jet, refusal), as the bundled database lists its
// own: those the bundled database refused (a query with parameters, a crosstab...),
// and those whose text the dialect layer cannot write for the server, with the views
// that read them. appweb reads the table to say why such a name cannot be used.
//
//   nwpgviews Northwind.db QUERIES.txt > views.sql
#include <sqlite3.h>

#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/Text.h"
#include "db/Catalog.h"
#include "db/DbError.h"
#include "db/JetDialect.h"
#include "db/JetParser.h"
#include "db/NameCatalog.h"
#include "db/SavedQueries.h"
#include "db/sqlite/SqliteCatalog.h"
#include "db/sqlite/SqliteHandles.h"

namespace {

using appweb::db::NameCatalog;

using Statement = appweb::db::sqlite::StatementPtr;

Statement Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    throw appweb::db::DbError(sqlite3_errmsg(db));
  }
  return Statement(raw);
}

std::string Text(sqlite3_stmt* s, int column) {
  const unsigned char* t = sqlite3_column_text(s, column);
  return t == nullptr ? std::string() : reinterpret_cast<const char*>(t);
}

// What the "+" operator needs to know of a column, from its declared type.
NameCatalog::Kind KindOfDeclared(const std::string& declared) {
  const std::string t = appweb::common::UpperCaseAscii(declared);
  if (t.empty()) return NameCatalog::Kind::Unknown;
  if (t.rfind("VARCHAR", 0) == 0 || t == "LONGTEXT") return NameCatalog::Kind::Text;
  if (t == "DATETIME") return NameCatalog::Kind::Date;
  if (t == "BIT") return NameCatalog::Kind::Bool;
  if (t == "LONGBINARY") return NameCatalog::Kind::Unknown;
  return NameCatalog::Kind::Number;
}

struct Relation {
  std::string name;
  bool view = false;
  std::vector<std::string> columns;
};

// Adds a relation's names to the catalog; a column name that several relations give
// different kinds is of no known kind, as on the server.
void AddToCatalog(NameCatalog& catalog, const Relation& relation,
                  const std::vector<NameCatalog::Kind>& kinds) {
  catalog.tables.emplace(appweb::common::LowerCaseAscii(relation.name), relation.name);
  for (std::size_t i = 0; i < relation.columns.size(); ++i) {
    auto [it, added] = catalog.columns.emplace(appweb::common::LowerCaseAscii(relation.columns[i]),
                                               NameCatalog::Column{relation.columns[i], kinds[i]});
    if (!added && it->second.kind != kinds[i]) it->second.kind = NameCatalog::Kind::Unknown;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: nwpgviews Northwind.db QUERIES.txt\n";
    return 2;
  }
  try {
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) throw appweb::db::DbError(std::string("cannot read ") + argv[2]);
    std::ostringstream text;
    text << in.rdbuf();
    std::map<std::string, std::string> jet;
    for (auto& q : appweb::db::ReadSavedQueries(text.str())) jet[q.name] = std::move(q.jet);

    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(argv[1], &raw, SQLITE_OPEN_READONLY, nullptr);
    appweb::db::sqlite::DatabasePtr db(raw);
    if (rc != SQLITE_OK) throw appweb::db::DbError(std::string("cannot open ") + argv[1]);
    // The views' columns are read through the Jet functions their bodies call.
    appweb::db::RegisterJetFunctions(db.get());

    // Every saved query with the bundled database's verdict: those it refused keep
    // their reason here too.
    struct Listed {
      std::string name, kind, jet, refusal;
      bool hasJet = false;
    };
    std::vector<Listed> listed;
    {
      const Statement list = Prepare(db.get(), "SELECT name, kind, jet, refusal FROM " +
                                                   std::string(appweb::db::kSavedQueriesView));
      while (sqlite3_step(list.get()) == SQLITE_ROW) {
        listed.push_back(Listed{Text(list.get(), 0), Text(list.get(), 1), Text(list.get(), 2),
                                Text(list.get(), 3), sqlite3_column_type(list.get(), 2) != SQLITE_NULL});
      }
    }
    std::vector<Relation> relations;
    {
      const Statement list = Prepare(
          db.get(), "SELECT name, type FROM sqlite_master WHERE type IN ('table', 'view') AND name "
                    "NOT LIKE 'sqlite%' AND name <> '" + std::string(appweb::db::kSavedQueriesView) +
                    "' ORDER BY rowid");
      while (sqlite3_step(list.get()) == SQLITE_ROW) {
        relations.push_back(Relation{Text(list.get(), 0), Text(list.get(), 1) == "view", {}});
      }
    }
    NameCatalog catalog;
    // The bundled database's column types, for the types of the views' expressions.
    appweb::db::sqlite::SqliteCatalog types;
    types.Reset(db.get());
    std::cout << "-- Northwind's saved queries as views. Generated by nwpgviews from "
                 "data/northwind-queries.txt.\n\\set ON_ERROR_STOP on\nBEGIN;\n";
    // Tables first, then each view as it is written, so that a view resolves only the
    // views before it, as the server will when it runs the script.
    for (bool views : {false, true}) {
      for (Relation& relation : relations) {
        if (relation.view != views) continue;
        std::vector<NameCatalog::Kind> kinds;
        const Statement info = Prepare(db.get(), "PRAGMA table_info(" + appweb::db::jet::QuoteName(relation.name) + ")");
        while (sqlite3_step(info.get()) == SQLITE_ROW) {
          relation.columns.push_back(Text(info.get(), 1));
          kinds.push_back(KindOfDeclared(Text(info.get(), 2)));
        }
        if (relation.view) {
          const auto found = jet.find(relation.name);
          if (found == jet.end()) {
            throw appweb::db::DbError("the view " + relation.name + " has no Jet text");
          }
          appweb::db::JetTranslation translated;
          try {
            translated = appweb::db::TranslateJetForServer(found->second, catalog, &types, nullptr);
          } catch (const appweb::db::DbError& e) {
            // No view: the query is refused with the dialect layer's words, and so is a
            // view that reads it, through the catalog's refusals.
            const std::string reason = std::string("its text cannot be translated: ") + e.what();
            for (Listed& l : listed) {
              if (l.name == relation.name) l.refusal = reason;
            }
            catalog.refused.emplace(appweb::common::LowerCaseAscii(relation.name),
                                    appweb::db::RefusalMessage(appweb::db::CatalogKind::Query,
                                                               relation.name, reason));
            std::cerr << "nwpgviews: " << relation.name << ": " << reason << "\n";
            continue;
          }
          std::string columns;
          for (const std::string& column : relation.columns) {
            columns += (columns.empty() ? "" : ", ") + appweb::db::jet::QuoteName(column);
          }
          // A Currency column the server computes as an unbounded numeric (a Sum of
          // amounts) is kept as Currency is, numeric(19,4), so that it reads as money
          // there too.
          const int n = static_cast<int>(relation.columns.size());
          std::string list;
          bool cast = false;
          std::string names;  // the derived table's: c1, c2, ...
          for (int i = 0; i < n; ++i) {
            std::string c = "c";
            c += std::to_string(i + 1);
            const bool money = translated.TypeOf(i, n) == appweb::db::AccessType::Currency;
            cast = cast || money;
            if (i > 0) {
              list += ", ";
              names += ", ";
            }
            names += c;
            list += money ? "CAST(" + c + " AS numeric(19,4))" : c;
          }
          std::string sql = translated.sql;
          if (cast) sql = "SELECT " + list + " FROM (" + sql + ") AS appweb_view (" + names + ")";
          std::cout << "CREATE VIEW " << appweb::db::jet::QuoteName(relation.name) << " ("
                    << columns << ") AS\n" << sql << ";\n";
        }
        AddToCatalog(catalog, relation, kinds);
      }
    }
    // The list of saved queries, for the reasons of those that are no view.
    std::cout << "CREATE TABLE " << appweb::db::kSavedQueriesView
              << " (name text PRIMARY KEY, kind text NOT NULL, jet text, refusal text);\n";
    for (const Listed& l : listed) {
      using appweb::common::QuotedStr;
      std::cout << "INSERT INTO " << appweb::db::kSavedQueriesView << " VALUES (" << QuotedStr(l.name)
                << ", " << QuotedStr(l.kind) << ", " << (l.hasJet ? QuotedStr(l.jet) : "NULL") << ", "
                << (l.refusal.empty() ? "NULL" : QuotedStr(l.refusal)) << ");\n";
    }
    std::cout << "COMMIT;\n";
  } catch (const appweb::db::DbError& e) {
    std::cerr << "nwpgviews: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
