// What the dialect layer knows of a database server's names: its tables and columns,
// by name without regard to letter case, with the spelling the server keeps. Access
// names are case-blind, a server's quoted names are not, so every name of a query is
// written with the catalog's spelling when the catalog has it.
//
// Threads: built once, then read-only; shared between the connections of a process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace appweb::db {

struct NameCatalog {
  // What is known of a column's values, for the operators that differ by type ("+").
  enum class Kind : std::uint8_t { Unknown, Text, Number, Date, Bool };
  struct Column {
    std::string spelling;
    Kind kind = Kind::Unknown;  // Unknown when columns of this name differ in type
  };

  // Keys in ASCII lower case (common::LowerCaseAscii).
  std::unordered_map<std::string, std::string> tables;
  std::unordered_map<std::string, Column> columns;
  // The type behind case-blind text (the citext extension), 0 when the server has none.
  std::uint32_t citextOid = 0;
  // Names that are no row source, each with what a statement naming it fails with
  // (a saved query that could not be made a view, and why).
  std::unordered_map<std::string, std::string> refused;

  // The catalog's spelling of a table or column, or nullptr when it has none.
  const std::string* Table(std::string_view name) const;
  const Column* ColumnNamed(std::string_view name) const;
};

}  // namespace appweb::db
