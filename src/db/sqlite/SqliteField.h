// A column of a SQLite query: its name, its field class, and its value at the query's
// current row, read from the cells the query keeps. Reading converts as the platform's
// fields do: a null gives 0, 0 or ""; a text read as a number must be one.
//
// Threads: as its query.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "db/Query.h"
#include "db/sqlite/DeclaredType.h"

namespace appweb::db::sqlite {

// One kept value: its SQLite type and either the number or where its bytes lie in the
// query's byte store. 16 bytes, so that a page of cells is one small block.
struct Cell {
  union {
    std::int64_t integer;
    double real;
    std::size_t offset;  // text and blob: start in the byte store
  };
  std::uint32_t length = 0;          // text and blob: number of bytes
  std::uint8_t type = SQLITE_NULL;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, ...

  Cell() : integer(0) {}
};

// A value as a field reads it: the cell and the bytes its text or blob stands for.
struct CellValue {
  const Cell* cell;
  std::string_view bytes;
};

class SqliteQuery;

class SqliteField final : public Field {
 public:
  SqliteField(const SqliteQuery& query, int index, std::string name, ColumnType type);

  const std::string& FieldName() const override { return name_; }
  FieldClass Class() const override { return class_; }
  bool IsNull() const override;
  std::int32_t AsInteger() const override;
  double AsFloat() const override;
  void AppendAsString(std::string& out) const override;
  std::string_view AsBytes() const override;

  // Whether the values decide the class (no usable declared type), and the class
  // once the query has stepped its result.
  bool ClassFromValues() const { return fromValues_; }
  // Whether the class comes from the type of the column's expression.
  bool ClassInferred() const { return inferred_; }
  // The column's index in its statement.
  int Index() const { return index_; }
  void SetClass(FieldClass c) { class_ = c; }

 private:
  CellValue Current() const;
  double Number(const CellValue& v, const char* what) const;

  const SqliteQuery* query_;  // the owning query, which outlives its fields
  int index_;
  std::string name_;
  FieldClass class_;
  bool single_;
  bool fromValues_;
  bool inferred_;
};

}  // namespace appweb::db::sqlite
