// Benchmark of the page serializer: turns a page of 1,000 order rows into the reply's
// JSON text (QueryPageToJSON, then WriteTo) many times and prints the bytes per second
// beside a memcpy of the same bytes in the same run; the ratio says how far the writer
// is from the limit of merely copying its output.
//
// Two sources: an in-memory cursor of order-like rows (the serializer alone), and the
// real Northwind orders joined with their details through a session agent (serializer
// plus the SQLite cursor's own reading), when the database file is there.
//
// Usage: json_page [database file, default build/Northwind.db] [iterations, default 400]
// Replacing operator new with malloc and free is what the counter needs; GCC cannot see
// that both halves are replaced together.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "db/SessionAgent.h"
#include "services/QueryPage.h"

namespace {

// Heap allocations made by the process, counted so that the figures can show that the
// serializer allocates per page, not per value. Only this benchmark replaces operator new.
std::atomic<long long> allocations{0};

}  // namespace

void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using appweb::db::Field;
using appweb::db::FieldClass;
using appweb::services::JsonValue;
using appweb::services::QueryPageToJSON;
using Clock = std::chrono::steady_clock;

constexpr int kPageRows = 1000;

// One column of the in-memory cursor: every value pre-rendered, so that reading costs
// what a backend's cached row costs.
class MemoryField : public Field {
 public:
  MemoryField(std::string name, FieldClass c) : name_(std::move(name)), class_(c) {}
  struct Value {
    bool null = false;
    double number = 0;
    std::string text;
  };
  std::vector<Value> values;
  std::size_t row = 0;

  const std::string& FieldName() const override { return name_; }
  FieldClass Class() const override { return class_; }
  bool IsNull() const override { return values[row].null; }
  std::int32_t AsInteger() const override { return static_cast<std::int32_t>(values[row].number); }
  double AsFloat() const override { return values[row].number; }
  std::string AsString() const override { return values[row].text; }
  void AppendAsString(std::string& out) const override { out.append(values[row].text); }
  std::string_view AsBytes() const override { return values[row].text; }

 private:
  std::string name_;
  FieldClass class_;
};

class MemoryQuery : public appweb::db::Query {
 public:
  std::vector<std::unique_ptr<MemoryField>> fields;
  std::int64_t rows = 0;

  void Rewind() { Seek(0); }
  const std::string& SQL() const override { return sql_; }
  void Open() override {}
  void Close() override {}
  bool Active() const override { return true; }
  void SetWindow(std::int64_t, std::int64_t) override {}
  void SetCounted(std::string, std::int64_t) override {}
  int FieldCount() const override { return static_cast<int>(fields.size()); }
  const Field& Fields(int i) const override { return *fields.at(static_cast<std::size_t>(i)); }
  const Field& FieldByName(std::string_view) const override { return *fields.at(0); }
  std::int64_t RecordCount() const override { return rows; }
  bool Eof() const override { return row_ >= rows; }
  void MoveBy(std::int64_t n) override {
    if (n > 0) Seek(std::min(row_ + n, rows));
  }
  void Next() override { MoveBy(1); }

 private:
  void Seek(std::int64_t r) {
    row_ = r;
    const auto at = static_cast<std::size_t>(std::min(r, rows - 1));
    for (auto& f : fields) f->row = at;
  }
  std::string sql_ = "in memory";
  std::int64_t row_ = 0;
};

// Order rows shaped like Northwind's orders with a detail line: dates, prices, texts
// with accents, a region that is mostly null.
std::unique_ptr<MemoryQuery> MakeOrderRows() {
  auto q = std::make_unique<MemoryQuery>();
  const std::pair<const char*, FieldClass> columns[] = {
      {"OrderID", FieldClass::Integer},
      {"CustomerID", FieldClass::WideString},
      {"EmployeeID", FieldClass::Integer},
      {"OrderDate", FieldClass::DateTime},
      {"RequiredDate", FieldClass::DateTime},
      {"ShippedDate", FieldClass::DateTime},
      {"ShipVia", FieldClass::Integer},
      {"Freight", FieldClass::BCD},
      {"ShipName", FieldClass::WideString},
      {"ShipAddress", FieldClass::WideString},
      {"ShipCity", FieldClass::WideString},
      {"ShipRegion", FieldClass::WideString},
      {"ShipPostalCode", FieldClass::WideString},
      {"ShipCountry", FieldClass::WideString},
      {"UnitPrice", FieldClass::BCD},
      {"Quantity", FieldClass::Smallint},
      {"Discount", FieldClass::Float},
  };
  for (const auto& [name, c] : columns) q->fields.push_back(std::make_unique<MemoryField>(name, c));
  const char* names[] = {"Vins et alcools Chevalier", "Toms Spezialitäten", "Hanari Carnes",
                         "Victuailles en stock", "Suprêmes délices"};
  const char* addresses[] = {"59 rue de l'Abbaye", "Luisenstr. 48", "Rua do Paço, 67",
                             "2, rue du Commerce", "Boulevard Tirou, 255"};
  const char* cities[] = {"Reims", "Münster", "Rio de Janeiro", "Lyon", "Charleroi"};
  const char* countries[] = {"France", "Germany", "Brazil", "France", "Belgium"};
  const double discounts[] = {0, 0.05, 0.1, 0.15, 0.2, 0.25};
  char buf[64];
  q->rows = 2155;
  for (int r = 0; r < q->rows; ++r) {
    const int k = r % 5;
    auto text = [](const std::string& s) { return MemoryField::Value{false, 0, s}; };
    auto number = [](double v) { return MemoryField::Value{false, v, ""}; };
    std::snprintf(buf, sizeof buf, "1996-%02d-%02d", 1 + r % 12, 1 + r % 28);
    const std::string date = buf;
    auto& f = q->fields;
    f[0]->values.push_back(number(10248 + r / 3));
    f[1]->values.push_back(text(std::string("WILMK").substr(0, 5 - k % 2)));
    f[2]->values.push_back(number(1 + r % 9));
    f[3]->values.push_back(text(date));
    f[4]->values.push_back(text(date + " 12:30:00"));
    f[5]->values.push_back(r % 7 == 0 ? MemoryField::Value{true, 0, ""} : text(date));
    f[6]->values.push_back(number(1 + r % 3));
    f[7]->values.push_back(number((r * 7919 % 100000) / 100.0));
    f[8]->values.push_back(text(names[k]));
    f[9]->values.push_back(text(addresses[k]));
    f[10]->values.push_back(text(cities[k]));
    f[11]->values.push_back(k == 2 ? text("RJ") : MemoryField::Value{true, 0, ""});
    f[12]->values.push_back(text(std::to_string(10000 + r * 37 % 90000)));
    f[13]->values.push_back(text(countries[k]));
    f[14]->values.push_back(number((r * 131 % 26350) / 100.0 + 2.5));
    f[15]->values.push_back(number(1 + r % 120));
    f[16]->values.push_back(number(discounts[r % 6]));
  }
  return q;
}

struct Figures {
  std::size_t bytes = 0;   // of one page's text
  double pageSeconds = 0;  // the median time of one page
  long long allocationsPerPage = 0;
};

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Times QueryPageToJSON and WriteTo, page by page, and keeps the median, which a busy
// machine disturbs least; `reset` puts the query back on its first row and is not timed.
template <typename Reset>
Figures TimePages(appweb::db::Query& q, Reset reset, int iterations) {
  Figures fig;
  std::string out;
  std::vector<double> times;
  for (int i = 0; i < iterations; ++i) {
    reset();
    const long long before = allocations.load();
    const auto t0 = Clock::now();
    JsonValue page = QueryPageToJSON(q, "", 0, kPageRows);
    page.Add("title", JsonValue::String("orders"));
    page.Add("total", JsonValue::Int64(q.RecordCount()));
    page.Add("page", JsonValue::Int32(1));
    out.clear();
    page.WriteTo(out);
    times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    fig.allocationsPerPage = allocations.load() - before;
  }
  fig.bytes = out.size();
  fig.pageSeconds = Median(std::move(times));
  return fig;
}

// The median time of copying the same number of bytes, into a buffer the compiler must
// keep; each sample copies 16 times so that the clock's resolution does not matter.
double TimeMemcpy(std::size_t bytes, int iterations) {
  constexpr int kCopies = 16;
  std::vector<char> from(bytes, 'x');
  std::vector<char> to(bytes);
  std::vector<double> times;
  for (int i = 0; i < iterations; ++i) {
    const auto t0 = Clock::now();
    for (int k = 0; k < kCopies; ++k) {
      std::memcpy(to.data(), from.data(), bytes);
      asm volatile("" : : "r"(to.data()) : "memory");
    }
    times.push_back(std::chrono::duration<double>(Clock::now() - t0).count() / kCopies);
  }
  return Median(std::move(times));
}

void Report(const char* source, const Figures& fig, int iterations, int values) {
  const double memcpySeconds = TimeMemcpy(fig.bytes, iterations);
  const double mbps = static_cast<double>(fig.bytes) / fig.pageSeconds / 1e6;
  const double memcpyMbps = static_cast<double>(fig.bytes) / memcpySeconds / 1e6;
  std::printf("%s\n", source);
  std::printf("  page: %d rows, %d values, %zu bytes of JSON\n", kPageRows, values, fig.bytes);
  std::printf("  serialize: %9.1f MB/s  (%.1f us per page, %.1f ns per value; median of %d)\n",
              mbps, fig.pageSeconds * 1e6, fig.pageSeconds / values * 1e9, iterations);
  std::printf("  memcpy:    %9.1f MB/s  (the same bytes, in the same run)\n", memcpyMbps);
  std::printf("  ratio:     %9.1f x the time of memcpy\n", memcpyMbps / mbps);
  std::printf("  heap allocations per page: %lld\n", fig.allocationsPerPage);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dbPath = argc > 1 ? argv[1] : "build/Northwind.db";
  const int iterations = argc > 2 ? std::max(1, std::atoi(argv[2])) : 400;

  {
    std::unique_ptr<MemoryQuery> q = MakeOrderRows();
    MemoryQuery& mq = *q;
    const Figures fig = TimePages(
        mq, [&] { mq.Rewind(); }, iterations);
    Report("in-memory cursor (the serializer alone):", fig, iterations,
           kPageRows * mq.FieldCount());
  }

  try {
    appweb::db::DbSettings settings;
    settings.databasePath = dbPath;
    appweb::db::TSessionAgent agent("./", settings);
    appweb::db::Query* q = agent.NewQuery(
        "SELECT o.*, d.UnitPrice, d.Quantity, d.Discount FROM Orders o INNER JOIN "
        "[Order Details] d ON o.OrderID = d.OrderID ORDER BY 1");
    auto reset = [&] {
      q->Close();
      q->SetWindow(0, kPageRows);
      q->Open();
    };
    reset();
    const int values = kPageRows * q->FieldCount();
    const Figures fig = TimePages(*q, reset, iterations);
    Report(("SQLite cursor over " + dbPath + " (orders with their details):").c_str(), fig,
           iterations, values);
  } catch (const std::exception& e) {
    std::printf("SQLite cursor over %s: not measured (%s)\n", dbPath.c_str(), e.what());
  }
  return 0;
}
