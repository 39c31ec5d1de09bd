// Reading an Access file through libmdb: see AccessReader.h. libmdb finds the pages,
// the rows and the bytes of each column (mdb_crack_row); the values are decoded here,
// from those bytes, so that no value passes through the library's text forms.
#include "db/mdb/AccessReader.h"

#include <mdbtools.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <map>
#include <optional>
#include <string_view>

#include "db/DbError.h"
#include "db/mdb/AccessValues.h"

namespace appweb::db::mdb {

namespace {

struct CloseHandle {
  void operator()(MdbHandle* h) const { mdb_close(h); }
};
struct FreeTable {
  void operator()(MdbTableDef* t) const { mdb_free_tabledef(t); }
};
using TablePtr = std::unique_ptr<MdbTableDef, FreeTable>;

// Bits of a row's offset in its page's row table.
constexpr int kRowDeleted = 0x4000;  // deleted, or only a pointer to a row elsewhere
constexpr int kRowOffsetMask = 0x1fff;

// A long value (Memo, OLE Object) is a 12-byte header in the row: its length with two
// flag bits, and where its data lies.
constexpr std::uint32_t kLongValueInline = 0x80000000u;    // the data follows the header
constexpr std::uint32_t kLongValueOnePage = 0x40000000u;   // one row elsewhere holds it all
constexpr std::uint32_t kLongValueLengthMask = 0x3fffffffu;
constexpr std::size_t kLongValueHeader = 12;

// The bit of a column descriptor's flags that marks a Memo as a Hyperlink; libmdb
// reads the descriptor but keeps only its fixed-size and AutoNumber bits.
constexpr int kColumnHyperlink = 0x80;
// Bytes of a table definition's page before its data, on the pages after the first.
constexpr std::size_t kDefinitionPageHeader = 8;
constexpr std::size_t kMaxDefinitionPages = 16;

// The kind bits of MSysObjects.Flags for a query, and its type as MSysQueries'
// attribute 1 counts it.
constexpr int kQueryObjectType = 5;

}  // namespace

struct AccessReader::Impl {
  std::unique_ptr<MdbHandle, CloseHandle> mdb;
  std::unique_ptr<Jet3Decoder> jet3;  // Jet 3 files only

  bool Jet3() const { return mdb->f->jet_version == MDB_VER_JET3; }

  std::string Text(std::string_view bytes) const {
    return Jet3() ? jet3->Decode(bytes) : Jet4Text(bytes);
  }

  TablePtr OpenTable(const std::string& name, bool system) const {
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
      auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
      if (entry->object_type != MDB_TABLE || name != entry->object_name) continue;
      if (!system && !mdb_is_user_table(entry)) continue;
      TablePtr t(mdb_read_table(entry));
      if (!t || !mdb_read_columns(t.get())) {
        throw DbError("the definition of table '" + name + "' cannot be read");
      }
      return t;
    }
    throw DbError("there is no table '" + name + "'");
  }

  // The positions of the named columns in a system table, in the order named; nullopt
  // when one is missing (a layout this reader does not know).
  std::optional<std::vector<std::size_t>> ColumnIndexes(const std::string& table,
                                                        std::initializer_list<std::string_view> names) const {
    TablePtr t = OpenTable(table, true);
    std::vector<std::size_t> at;
    for (std::string_view wanted : names) {
      std::size_t i = 0;
      while (i < t->num_cols && static_cast<const MdbColumn*>(g_ptr_array_index(t->columns, i))->name != wanted) ++i;
      if (i == t->num_cols) return std::nullopt;
      at.push_back(i);
    }
    return at;
  }

  // The flags byte of each column's descriptor in a table's definition, by the
  // column's number in the row (deleted columns counted, as MdbColumn::row_col_num);
  // empty when the definition cannot be read. A definition that does not fit in its
  // page goes on in a chain of pages, each continuing at byte 8.
  std::map<int, int> ColumnFlags(const MdbTableDef& t) const {
    const MdbFormatConstants& fmt = *mdb->fmt;
    const auto pageSize = static_cast<std::size_t>(fmt.pg_size);
    const std::size_t start = fmt.tab_cols_start_offset + std::size_t{t.num_real_idxs} * fmt.tab_ridx_entry_size;
    const std::size_t end = start + std::size_t{t.num_cols} * fmt.tab_col_entry_size;
    // Access allows 255 columns and 32 indexes, a few KiB of descriptors: a damaged
    // definition that claims more is not read (nor held in memory).
    if (end > kMaxDefinitionPages * pageSize) return {};
    std::string bytes;
    // Each page adds at least pageSize - 8 bytes, so the chain is followed only as far
    // as the descriptors reach, whatever the file says.
    for (unsigned long page = t.entry->table_pg; bytes.size() < end;) {
      if (page == 0 || mdb_read_pg(mdb.get(), page) != fmt.pg_size) return {};
      const auto* buf = reinterpret_cast<const char*>(mdb->pg_buf);
      const std::size_t from = bytes.empty() ? 0 : kDefinitionPageHeader;
      bytes.append(buf + from, pageSize - from);
      page = static_cast<std::uint32_t>(ReadInt(std::string_view(buf + 4, 4), 4));
    }
    std::map<int, int> flags;
    for (std::size_t at = start; at < end; at += fmt.tab_col_entry_size) {
      const std::string_view descriptor(bytes.data() + at, fmt.tab_col_entry_size);
      flags[static_cast<int>(ReadInt(descriptor.substr(fmt.tab_row_col_num_offset), 2))] =
          static_cast<unsigned char>(descriptor[fmt.col_flags_offset]);
    }
    return flags;
  }

  // The whole of a long value whose header is `header` (the row's bytes of the column).
  std::string LongValue(std::string_view header, const std::string& table) const {
    if (header.size() < kLongValueHeader) throw DbError("a long value of table '" + table + "' is damaged");
    const auto lengthAndFlags = static_cast<std::uint32_t>(ReadInt(header, 4));
    const std::size_t length = lengthAndFlags & kLongValueLengthMask;
    if (lengthAndFlags & kLongValueInline) {
      return std::string(header.substr(kLongValueHeader, length));
    }
    auto pointer = static_cast<std::uint32_t>(ReadInt(header.substr(4), 4));
    std::string out;
    const bool onePage = (lengthAndFlags & kLongValueOnePage) != 0;
    // A chain of rows on other pages, each starting with the pointer to the next; the
    // declared length bounds it, so a damaged chain (a loop, say) cannot run away.
    while (out.size() < length) {
      void* buf = nullptr;
      int offset = 0;
      size_t size = 0;
      if (pointer == 0 || mdb_find_pg_row(mdb.get(), static_cast<int>(pointer), &buf, &offset, &size) != 0 ||
          offset < 0 || static_cast<std::size_t>(offset) + size > static_cast<std::size_t>(mdb->fmt->pg_size)) {
        throw DbError("a long value of table '" + table + "' cannot be read");
      }
      std::string_view row(static_cast<const char*>(buf) + (offset & kRowOffsetMask), size);
      if (onePage) {
        out.append(row.substr(0, std::min(row.size(), length)));
        break;
      }
      if (row.size() < 4) throw DbError("a long value of table '" + table + "' is damaged");
      pointer = static_cast<std::uint32_t>(ReadInt(row, 4));
      row.remove_prefix(4);
      out.append(row.substr(0, std::min(row.size(), length - out.size())));
      if (row.empty()) break;
    }
    if (out.size() != length) throw DbError("a long value of table '" + table + "' is cut short");
    return out;
  }

  Value Decode(const MdbColumn& col, const MdbField& field, const std::string& table) const {
    Value v;
    const auto type = static_cast<ColumnType>(col.col_type);
    if (type == ColumnType::Bool) {  // the null bit is the value; never null
      v.kind = Value::Kind::Integer;
      v.integer = field.is_null ? 0 : -1;
      return v;
    }
    if (field.is_null) return v;
    const std::string_view bytes(static_cast<const char*>(field.value),
                                 static_cast<std::size_t>(std::max(field.siz, 0)));
    const auto need = [&](std::size_t n) {
      if (bytes.size() < n) throw DbError("a value of table '" + table + "' is cut short");
    };
    switch (type) {
      case ColumnType::Byte: need(1); v.kind = Value::Kind::Integer; v.integer = ReadInt(bytes, 1); break;
      case ColumnType::Int: need(2); v.kind = Value::Kind::Integer; v.integer = ReadInt(bytes, 2); break;
      case ColumnType::Long: need(4); v.kind = Value::Kind::Integer; v.integer = ReadInt(bytes, 4); break;
      case ColumnType::Money: need(8); v.kind = Value::Kind::Real; v.real = CurrencyValue(bytes); break;
      case ColumnType::Float: need(4); v.kind = Value::Kind::Real; v.real = SingleAsStored(ReadSingle(bytes)); break;
      case ColumnType::Double: need(8); v.kind = Value::Kind::Real; v.real = ReadDouble(bytes); break;
      case ColumnType::DateTime: {
        need(8);
        v.bytes = DateText(ReadDouble(bytes));
        v.kind = v.bytes.empty() ? Value::Kind::Null : Value::Kind::Text;
        break;
      }
      case ColumnType::RepId: need(16); v.kind = Value::Kind::Text; v.bytes = GuidText(bytes); break;
      case ColumnType::Numeric: need(17); v.kind = Value::Kind::Text; v.bytes = DecimalText(bytes, col.col_scale); break;
      case ColumnType::Text: v.kind = Value::Kind::Text; v.bytes = Text(bytes); break;
      case ColumnType::Memo: v.kind = Value::Kind::Text; v.bytes = Text(LongValue(bytes, table)); break;
      case ColumnType::Ole: v.kind = Value::Kind::Blob; v.bytes = LongValue(bytes, table); break;
      case ColumnType::Binary: v.kind = Value::Kind::Blob; v.bytes = std::string(bytes); break;
      default: break;  // Complex (attachments, multi-valued): not read, null
    }
    return v;
  }
};

AccessReader::AccessReader(const std::string& path, const std::string& jet3Charset)
    : impl_(std::make_unique<Impl>()) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw DbError("it cannot be opened");
  if (st.st_size == 0) throw DbError("it is empty");
  impl_->mdb.reset(mdb_open(path.c_str(), MDB_NOFLAGS));
  if (!impl_->mdb) throw DbError("it is not an Access database");
  // A file is a whole number of pages; anything else was cut short (a copy that did
  // not finish, say).
  if (st.st_size % impl_->mdb->fmt->pg_size != 0) throw DbError("it is cut short (not a whole number of pages)");
  if (impl_->Jet3()) impl_->jet3 = std::make_unique<Jet3Decoder>(jet3Charset);
  if (!mdb_read_catalog(impl_->mdb.get(), MDB_ANY) || impl_->mdb->num_catalog == 0) {
    throw DbError("its catalog cannot be read (the file is encrypted or damaged)");
  }
}

AccessReader::~AccessReader() = default;

std::string AccessReader::Version() const {
  switch (impl_->mdb->f->jet_version) {
    case MDB_VER_JET3: return "Jet 3";
    case MDB_VER_JET4: return "Jet 4";
    case MDB_VER_ACCDB_2007: return "Access 2007";
    case MDB_VER_ACCDB_2010: return "Access 2010";
    case MDB_VER_ACCDB_2013: return "Access 2013";
    case MDB_VER_ACCDB_2016: return "Access 2016";
    case MDB_VER_ACCDB_2019: return "Access 2019";
    default: return "Access";
  }
}

std::vector<std::string> AccessReader::UserTables() const {
  std::vector<std::string> names;
  for (unsigned i = 0; i < impl_->mdb->num_catalog; ++i) {
    auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(impl_->mdb->catalog, i));
    if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry)) names.emplace_back(entry->object_name);
  }
  return names;
}

AccessTable AccessReader::ReadTable(const std::string& name) const {
  TablePtr t = impl_->OpenTable(name, false);
  AccessTable out;
  out.name = name;
  out.rowCount = t->num_rows;
  for (unsigned i = 0; i < t->num_cols; ++i) {
    const auto* col = static_cast<const MdbColumn*>(g_ptr_array_index(t->columns, i));
    AccessColumn c;
    c.name = col->name;
    c.type = static_cast<ColumnType>(col->col_type);
    c.size = col->col_size;
    c.precision = col->col_prec;
    c.scale = col->col_scale;
    c.autoNumber = col->is_long_auto != 0;
    const char* required = mdb_col_get_prop(col, "Required");
    c.required = c.type == ColumnType::Bool || (required != nullptr && required[0] == 'y');
    out.columns.push_back(std::move(c));
  }
  // mdb_read_indices fills t->indices (its result says nothing useful).
  mdb_read_indices(t.get());
  for (unsigned i = 0; t->indices != nullptr && i < t->indices->len; ++i) {
    const auto* idx = static_cast<const MdbIndex*>(g_ptr_array_index(t->indices, i));
    AccessIndex x;
    x.name = idx->name;
    x.primaryKey = idx->index_type == 1;
    x.unique = (idx->flags & MDB_IDX_UNIQUE) != 0 || x.primaryKey;
    if (idx->index_type == 2) {
      // The index of a relationship: its columns are the relationship's, on this side.
      for (const auto& r : Relationships()) {
        if (r.name == x.name && r.table == name) {
          x.columns.push_back(r.column);
          x.descending.push_back(false);
        }
      }
      if (!x.columns.empty()) out.indexes.push_back(std::move(x));
      continue;
    }
    bool valid = idx->num_keys > 0 && idx->num_keys <= MDB_MAX_IDX_COLS;
    for (unsigned k = 0; valid && k < idx->num_keys; ++k) {
      const int colIndex = idx->key_col_num[k] - 1;
      if (colIndex < 0 || colIndex >= static_cast<int>(t->num_cols)) {
        valid = false;
        break;
      }
      x.columns.push_back(out.columns[static_cast<std::size_t>(colIndex)].name);
      x.descending.push_back(idx->key_col_order[k] == MDB_DESC);
    }
    if (valid) out.indexes.push_back(std::move(x));
  }
  // Read last: it moves libmdb's page buffer, which reading the indexes relies on.
  const std::map<int, int> flags = impl_->ColumnFlags(*t);
  for (unsigned i = 0; i < t->num_cols; ++i) {
    const auto* col = static_cast<const MdbColumn*>(g_ptr_array_index(t->columns, i));
    const auto it = flags.find(col->row_col_num);
    AccessColumn& c = out.columns[i];
    c.hyperlink = c.type == ColumnType::Memo && it != flags.end() && (it->second & kColumnHyperlink) != 0;
  }
  return out;
}

void AccessReader::ForEachRow(const AccessTable& table,
                              const std::function<void(const std::vector<Value>&)>& onRow) const {
  TablePtr t = impl_->OpenTable(table.name, true);
  MdbHandle* mdb = impl_->mdb.get();
  if (t->num_cols > MDB_MAX_COLS) throw DbError("table '" + table.name + "' has too many columns");
  std::array<MdbField, MDB_MAX_COLS> fields{};
  std::vector<Value> values(t->num_cols);
  std::uint32_t seen = 0;
  mdb_rewind_table(t.get());
  while (t->num_rows > 0 && mdb_read_next_dpg(t.get())) {
    const int rows = mdb_get_int16(mdb->pg_buf, mdb->fmt->row_count_offset);
    for (int r = 0; r < rows; ++r) {
      int start = 0;
      size_t size = 0;
      const int found = mdb_find_row(mdb, r, &start, &size);
      // A deleted row's entry may hold any offset: skipped before it is checked.
      if (start & kRowDeleted) continue;
      if (found != 0) {
        throw DbError("a row of table '" + table.name + "' cannot be found (the file is damaged)");
      }
      start &= kRowOffsetMask;
      if (size == 0) continue;
      const int n = mdb_crack_row(t.get(), start, size, fields.data());
      if (n < 0 || static_cast<unsigned>(n) < t->num_cols) {
        throw DbError("a row of table '" + table.name + "' cannot be read (the file is damaged)");
      }
      for (unsigned c = 0; c < t->num_cols; ++c) {
        const auto* col = static_cast<const MdbColumn*>(g_ptr_array_index(t->columns, c));
        values[c] = impl_->Decode(*col, fields[c], table.name);
      }
      ++seen;
      onRow(values);
    }
  }
  // The scan ends when the table's page map has no page left, or early when a page
  // cannot be read (a file cut short): then the map still names a page.
  if (t->usage_map != nullptr &&
      mdb_map_find_next(mdb, t->usage_map, static_cast<unsigned>(t->map_sz), t->cur_phys_pg) > 0) {
    throw DbError("table '" + table.name + "' stops after " + std::to_string(seen) +
                  " rows: a page of it cannot be read (the file is damaged or cut short)");
  }
}

const std::vector<AccessReader::Relationship>& AccessReader::Relationships() const {
  if (relationships_) return *relationships_;
  relationships_.emplace();
  try {
    AccessTable msys;
    msys.name = "MSysRelationships";
    const auto at = impl_->ColumnIndexes(msys.name, {"szRelationship", "szObject", "szColumn", "icolumn"});
    if (!at) return *relationships_;
    const std::size_t relationship = (*at)[0], object = (*at)[1], column = (*at)[2], order = (*at)[3];
    std::vector<std::pair<std::int64_t, Relationship>> rows;
    ForEachRow(msys, [&](const std::vector<Value>& row) {
      rows.push_back({row[order].integer, {row[relationship].bytes, row[object].bytes, row[column].bytes}});
    });
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& r : rows) relationships_->push_back(std::move(r.second));
  } catch (const DbError&) {
    // No relationships to be read: the indexes they made are left out, nothing else.
  }
  return *relationships_;
}

std::vector<QueryDefinition> AccessReader::Queries() const {
  std::vector<QueryDefinition> queries;
  std::vector<std::uint32_t> ids;
  for (unsigned i = 0; i < impl_->mdb->num_catalog; ++i) {
    auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(impl_->mdb->catalog, i));
    if (entry->object_type != kQueryObjectType) continue;
    QueryDefinition q;
    q.name = entry->object_name;
    q.objectFlags = entry->flags;
    queries.push_back(std::move(q));
    ids.push_back(static_cast<std::uint32_t>(entry->table_pg) & 0x00ffffffu);
  }
  if (queries.empty()) return queries;
  AccessTable msys;
  msys.name = "MSysQueries";
  const auto at = impl_->ColumnIndexes(msys.name, {"Attribute", "Expression", "Flag", "Name1", "Name2", "ObjectId"});
  if (!at) throw DbError("its table of saved queries (MSysQueries) has an unknown layout");
  const std::size_t attribute = (*at)[0], expression = (*at)[1], flag = (*at)[2], name1 = (*at)[3],
                    name2 = (*at)[4], objectId = (*at)[5];
  const auto text = [](const Value& v) { return v.kind == Value::Kind::Text ? v.bytes : std::string(); };
  ForEachRow(msys, [&](const std::vector<Value>& row) {
    const auto id = static_cast<std::uint32_t>(row[objectId].integer) & 0x00ffffffu;
    const auto it = std::find(ids.begin(), ids.end(), id);
    if (it == ids.end()) return;
    QueryRow q;
    q.attribute = static_cast<int>(row[attribute].integer);
    const Value& f = row[flag];
    q.hasFlag = f.kind == Value::Kind::Integer;
    q.flag = static_cast<int>(f.integer);
    q.name1 = text(row[name1]);
    q.name2 = text(row[name2]);
    q.expression = text(row[expression]);
    queries[static_cast<std::size_t>(it - ids.begin())].rows.push_back(std::move(q));
  });
  return queries;
}

}  // namespace appweb::db::mdb
