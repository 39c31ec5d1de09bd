// A column of a server query: its name, its field class, and its value at the query's
// current row, read from the text the server sent for it (kept by the query). Reading
// converts as the platform's fields do: a null gives 0, 0 or ""; a text read as a
// number must be one.
//
// Threads: as its query.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/Query.h"
#include "db/postgres/PgType.h"

namespace appweb::db::postgres {

class PgQuery;

class PgField final : public Field {
 public:
  PgField(const PgQuery& query, int index, std::string name, PgColumnType type);

  const std::string& FieldName() const override { return name_; }
  FieldClass Class() const override { return class_; }
  bool IsNull() const override;
  std::int32_t AsInteger() const override;
  double AsFloat() const override;
  void AppendAsString(std::string& out) const override;
  std::string_view AsBytes() const override;

  const PgColumnType& Type() const { return type_; }
  // The class once the kept values have been seen (PgColumnType::fromValues).
  void SetClass(FieldClass c) { class_ = c; }

 private:
  std::optional<std::string_view> Current() const;
  double Number(std::string_view text, const char* what) const;

  const PgQuery* query_;  // the owning query, which outlives its fields
  int index_;
  std::string name_;
  PgColumnType type_;
  FieldClass class_;
};

}  // namespace appweb::db::postgres
