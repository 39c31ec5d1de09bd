// A query held in memory for the serializer's tests: any column classes (also those
// the SQLite backend never makes), values given as what the accessors return, and a
// record of how the cursor was moved.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "db/DbError.h"
#include "db/Query.h"

namespace appweb::testing {

// Null, an integer, a double or a text. A text is what AsString gives (a GUID in
// braces, "True", "(INTERFACE)", ...), and AsInteger/AsFloat read it as a number.
using FakeValue = std::variant<std::monostate, std::int64_t, double, std::string>;

class FakeField : public db::Field {
 public:
  FakeField(std::string name, db::FieldClass c) : name_(std::move(name)), class_(c) {}

  void Point(const FakeValue* value) { value_ = value; }

  const std::string& FieldName() const override { return name_; }
  db::FieldClass Class() const override { return class_; }
  bool IsNull() const override { return std::holds_alternative<std::monostate>(*value_); }
  std::int32_t AsInteger() const override {
    return static_cast<std::int32_t>(std::llround(AsFloat()));
  }
  double AsFloat() const override {
    if (const auto* i = std::get_if<std::int64_t>(value_)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(value_)) return *d;
    if (const auto* s = std::get_if<std::string>(value_)) return std::stod(*s);
    return 0;
  }
  std::string AsString() const override {
    std::string s;
    AppendAsString(s);
    return s;
  }
  void AppendAsString(std::string& out) const override {
    if (const auto* i = std::get_if<std::int64_t>(value_)) out += std::to_string(*i);
    if (const auto* d = std::get_if<double>(value_)) out += std::to_string(*d);
    if (const auto* s = std::get_if<std::string>(value_)) out += *s;
  }
  std::string_view AsBytes() const override {
    if (const auto* s = std::get_if<std::string>(value_)) return *s;
    return {};
  }

 private:
  std::string name_;
  db::FieldClass class_;
  const FakeValue* value_ = nullptr;
};

struct FakeColumn {
  std::string name;
  db::FieldClass c;
};

class FakeQuery : public db::Query {
 public:
  FakeQuery(std::vector<FakeColumn> columns, std::vector<std::vector<FakeValue>> rows)
      : rows_(std::move(rows)) {
    for (FakeColumn& c : columns) fields_.push_back(std::make_unique<FakeField>(c.name, c.c));
    Point();
  }

  // Makes Next() throw when it would move onto this 0-based row.
  void FailAtRow(std::int64_t row) { failAt_ = row; }
  std::int64_t Position() const { return row_; }

  const std::string& SQL() const override { return sql_; }
  void Open() override {}
  void Close() override {}
  bool Active() const override { return true; }
  void SetWindow(std::int64_t, std::int64_t) override {}
  void SetCounted(std::string, std::int64_t) override {}
  int FieldCount() const override { return static_cast<int>(fields_.size()); }
  const db::Field& Fields(int index) const override {
    if (index < 0 || index >= FieldCount()) throw db::DbError("List index out of bounds");
    return *fields_[static_cast<std::size_t>(index)];
  }
  const db::Field& FieldByName(std::string_view name) const override {
    for (const auto& f : fields_) {
      if (f->FieldName() == name) return *f;
    }
    throw db::DbError("Field not found");
  }
  std::int64_t RecordCount() const override { return static_cast<std::int64_t>(rows_.size()); }
  bool Eof() const override { return row_ >= RecordCount(); }
  void MoveBy(std::int64_t n) override {
    if (n <= 0) return;
    row_ = std::min(row_ + n, RecordCount());
    Point();
  }
  void Next() override {
    if (failAt_ && row_ + 1 == *failAt_) throw db::DbError("disk I/O error");
    MoveBy(1);
  }

 private:
  void Point() {
    static const FakeValue kNull;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      fields_[i]->Point(Eof() ? &kNull : &rows_[static_cast<std::size_t>(row_)][i]);
    }
  }

  std::string sql_ = "SELECT * FROM fake";
  std::vector<std::unique_ptr<FakeField>> fields_;
  std::vector<std::vector<FakeValue>> rows_;
  std::int64_t row_ = 0;
  std::optional<std::int64_t> failAt_;
};

}  // namespace appweb::testing
