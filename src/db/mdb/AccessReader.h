// Reads an Access file (Jet 3, Jet 4, and .accdb as far as Debian's libmdb reads it):
// its user tables with their columns and indexes, their rows as typed values decoded
// from the row bytes (AccessValues.h), and the definitions of its saved queries
// (MSysObjects and MSysQueries). It never writes to the file.
//
// libmdb trusts the file it reads, so this runs only in the importer's own process
// (appweb-import), never in the server: a damaged file can at worst end that process.
//
// Threads: one reader is used by one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace appweb::db::mdb {

// One value of a row.
struct Value {
  enum class Kind : std::uint8_t { Null, Integer, Real, Text, Blob };
  Kind kind = Kind::Null;
  std::int64_t integer = 0;
  double real = 0;
  std::string bytes;  // Text (UTF-8) or Blob
};

// libmdb's column types (MDB_BOOL ... MDB_COMPLEX).
enum class ColumnType : int {
  Bool = 0x01, Byte = 0x02, Int = 0x03, Long = 0x04, Money = 0x05, Float = 0x06,
  Double = 0x07, DateTime = 0x08, Binary = 0x09, Text = 0x0a, Ole = 0x0b, Memo = 0x0c,
  RepId = 0x0f, Numeric = 0x10, Complex = 0x12,
};

struct AccessColumn {
  std::string name;
  ColumnType type = ColumnType::Text;
  int size = 0;        // bytes (Text: characters), as the file declares
  int precision = 0;   // Numeric only
  int scale = 0;       // Numeric only
  bool autoNumber = false;
  bool required = false;   // the table designer's Required, or a Yes/No (never Null)
  bool hyperlink = false;  // a Memo that holds a Hyperlink
};

struct AccessIndex {
  std::string name;
  bool primaryKey = false;
  bool unique = false;
  std::vector<std::string> columns;  // in key order
  std::vector<bool> descending;      // per column
};

struct AccessTable {
  std::string name;
  std::vector<AccessColumn> columns;
  std::vector<AccessIndex> indexes;  // without the ones a relationship made
  std::uint32_t rowCount = 0;        // as the table's definition says
};

// One row of MSysQueries, with the name and type flags of its query from MSysObjects.
struct QueryRow {
  int attribute = 0;
  int flag = 0;
  bool hasFlag = false;
  std::string name1, name2, expression;
};
struct QueryDefinition {
  std::string name;
  int objectFlags = 0;  // MSysObjects.Flags: the query's kind in bits 4..7
  std::vector<QueryRow> rows;
};

class AccessReader {
 public:
  // Opens the file read-only. Throws DbError when it is no Access file libmdb can read
  // (empty, text, truncated before its catalog, encrypted). jet3Charset: the code page
  // of Jet 3 texts, for iconv.
  AccessReader(const std::string& path, const std::string& jet3Charset);
  ~AccessReader();
  AccessReader(const AccessReader&) = delete;
  AccessReader& operator=(const AccessReader&) = delete;

  // "Jet 3", "Jet 4", "Access 2007", ...
  std::string Version() const;
  std::vector<std::string> UserTables() const;
  // Throws DbError when the table's definition cannot be read.
  AccessTable ReadTable(const std::string& name) const;
  // Calls onRow for every row, in the file's order. Throws DbError when a row cannot be
  // read or the rows read are fewer than the table's definition says (a damaged file).
  void ForEachRow(const AccessTable& table,
                  const std::function<void(const std::vector<Value>&)>& onRow) const;
  // The saved queries, in catalog order; empty when the file has none.
  std::vector<QueryDefinition> Queries() const;

 private:
  // A column of a relationship, on the side of the table that refers to the other.
  struct Relationship {
    std::string name, table, column;
  };
  // Read from MSysRelationships at the first need; empty when it cannot be read.
  const std::vector<Relationship>& Relationships() const;

  struct Impl;
  std::unique_ptr<Impl> impl_;
  mutable std::optional<std::vector<Relationship>> relationships_;
};

}  // namespace appweb::db::mdb
