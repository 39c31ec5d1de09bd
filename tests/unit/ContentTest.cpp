// The handler registry and the SQL texts that each service builds from a request,
// checked character for character without a database.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/Content.h"
#include "services/ContentCustomers.h"
#include "services/ContentSQLSelect.h"
#include "services/Paging.h"

namespace appweb::services {
namespace {

// A handler whose only state is an id, which lets a test tell which registered handler Find
// returned. When given a counter, it increments it on destruction, so a test can see when the
// registry frees a handler it replaced.
class TMarker : public TCustomContent {
 public:
  explicit TMarker(int id, int* destroyed = nullptr) : id_(id), destroyed_(destroyed) {}
  ~TMarker() override {
    if (destroyed_ != nullptr) ++*destroyed_;
  }
  int id_;
  int* destroyed_;
};

// A null result from Find maps to 0, so an expected id of 0 in the case tables means "not found".
// A non-null handler that is not a TMarker makes the reference dynamic_cast throw std::bad_cast,
// which fails the test.
int IdOf(const TCustomContent* h) { return h == nullptr ? 0 : dynamic_cast<const TMarker&>(*h).id_; }

TEST(THandlers, AddRefusesBadPathsWithTheirMessages) {
  struct Case {
    const char* path;
    const char* document;
    const char* message;
  };
  // The first message appears only when both strings are empty. An empty path with a document
  // fails the leading-slash rule, and a missing closing slash is reported whether or not the
  // document is empty.
  const Case cases[] = {
      {"", "", "Path and Document cannot both be empty."},
      {"", "customers", "Path must start with /"},
      {"rest/", "customers", "Path must start with /"},
      {"/rest", "customers", "Path must end with /"},
      {"/rest/x", "", "Path must end with /"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + "|" + c.document);
    THandlers handlers;
    // Only std::invalid_argument is caught, so another exception type fails the test. If Add
    // returns normally, ADD_FAILURE marks the case failed and the loop goes on to the next case.
    try {
      handlers.Add(c.path, c.document, std::make_unique<TMarker>(1));
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // "/" alone needs no closing "/".
  THandlers handlers;
  handlers.Add("/", "x", std::make_unique<TMarker>(1));
  EXPECT_EQ(IdOf(handlers.Find("/x")), 1);
}

TEST(THandlers, FindsByPathWithoutRegardToCaseOnly) {
  THandlers handlers;
  auto h = std::make_unique<TMarker>(7);
  const TMarker* raw = h.get();
  // Path keeps the spelling exactly as passed; only the lookup ignores case.
  handlers.Add("/Rest/", "Customers", std::move(h));
  EXPECT_EQ(raw->Path(), "/Rest/Customers");  // as passed

  struct Case {
    const char* path;
    int expectedId;
  };
  // Find compares the whole path text and ignores only letter case. A trailing slash, an extra
  // segment, a shorter name, a missing leading slash or a query string each miss and return null.
  const Case cases[] = {
      {"/rest/customers", 7}, {"/REST/CUSTOMERS", 7}, {"/rEsT/cUsToMeRs", 7},
      {"/rest/customers/", 0}, {"/rest/customers/x", 0}, {"/rest/customer", 0},
      {"/rest/", 0},           {"rest/customers", 0},    {"/rest/customers?page=1", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IdOf(handlers.Find(c.path)), c.expectedId);
  }
}

TEST(THandlers, AddingUnderAKeyAgainReplacesAndFreesTheOldHandler) {
  int destroyed = 0;
  THandlers handlers;
  handlers.Add("/rest/", "customers", std::make_unique<TMarker>(1, &destroyed));
  // The key ignores case, so this Add lands on the first handler's key. The old handler is
  // destroyed once, at the moment of replacement, and Path then shows the newer spelling.
  handlers.Add("/REST/", "CUSTOMERS", std::make_unique<TMarker>(2, &destroyed));
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(IdOf(handlers.Find("/rest/customers")), 2);
  EXPECT_EQ(handlers.Find("/rest/customers")->Path(), "/REST/CUSTOMERS");
}

TEST(THandlers, RegistersTheTwoServices) {
  THandlers handlers;
  RegisterContentHandlers(handlers);
  const TCustomContent* customers = handlers.Find("/rest/customers");
  // A mixed-case lookup still finds the service, whose Path reports the spelling it was registered
  // under, "/rest/sqlselect".
  const TCustomContent* select = handlers.Find("/Rest/SQLSelect");
  ASSERT_NE(customers, nullptr);
  ASSERT_NE(select, nullptr);
  EXPECT_NE(dynamic_cast<const TContentCustomers*>(customers), nullptr);
  EXPECT_NE(dynamic_cast<const TContentSQLSelect*>(select), nullptr);
  EXPECT_EQ(customers->Path(), "/rest/customers");
  EXPECT_EQ(select->Path(), "/rest/sqlselect");
}

using Entries = std::vector<std::string>;

TEST(ContentCustomers, BuildsTheSqlTextsCharacterForCharacter) {
  struct Case {
    Entries fields;
    const char* countSql;
    const char* dataSql;
  };
  // A country of exactly "-1" and an empty company both mean no filter; every other value is
  // quoted with its single quotes doubled. The filters are joined by " AND " after a two-space
  // prefix each, and the data query always ends with ORDER BY 1.
  const Case cases[] = {
      {{},
       "SELECT COUNT(*) AS TotalCount FROM customers",
       "SELECT * FROM customers ORDER BY 1"},
      {{"Country=-1", "company="},
       "SELECT COUNT(*) AS TotalCount FROM customers",
       "SELECT * FROM customers ORDER BY 1"},
      {{"country=Germany"},
       "SELECT COUNT(*) AS TotalCount FROM customers WHERE  Country='Germany'",
       "SELECT * FROM customers WHERE  Country='Germany' ORDER BY 1"},
      {{"COMPANY=ab'c"},
       "SELECT COUNT(*) AS TotalCount FROM customers WHERE  CompanyName LIKE '%ab''c%'",
       "SELECT * FROM customers WHERE  CompanyName LIKE '%ab''c%' ORDER BY 1"},
      // the country comes first whatever the order of the parameters
      {{"company=ab'c", "Country=Germany"},
       "SELECT COUNT(*) AS TotalCount FROM customers WHERE  Country='Germany' AND  "
       "CompanyName LIKE '%ab''c%'",
       "SELECT * FROM customers WHERE  Country='Germany' AND  CompanyName LIKE '%ab''c%' "
       "ORDER BY 1"},
      // " -1" is not the text "-1": it is a country
      {{"Country= -1"},
       "SELECT COUNT(*) AS TotalCount FROM customers WHERE  Country=' -1'",
       "SELECT * FROM customers WHERE  Country=' -1' ORDER BY 1"},
      // a value cannot end the literal it is put in
      {{"Country=x' OR '1'='1", "company=%_"},
       "SELECT COUNT(*) AS TotalCount FROM customers WHERE  Country='x'' OR ''1''=''1' AND  "
       "CompanyName LIKE '%%_%'",
       "SELECT * FROM customers WHERE  Country='x'' OR ''1''=''1' AND  CompanyName LIKE "
       "'%%_%' ORDER BY 1"},
  };
  for (const Case& c : cases) {
    // TQueryFields takes "name=value" entries, and the services match the names without regard to
    // case.
    const TPageInputs in = CustomersInputs(TQueryFields(c.fields));
    SCOPED_TRACE(c.dataSql);
    EXPECT_EQ(CountSQL(in), c.countSql);
    EXPECT_EQ(DataSQL(in), c.dataSql);
    EXPECT_EQ(in.title, "Customers");
    EXPECT_EQ(in.foots, "");
  }
}

TEST(ContentSQLSelect, PastesTheCallersTextsAsSent) {
  struct Case {
    Entries fields;
    const char* countSql;
    const char* dataSql;
  };
  // The caller's texts go in unchanged. An empty fldNames becomes "*", but blanks are kept. A
  // missing tblNames leaves "FROM " with nothing after it, and orderBy defaults to 1.
  const Case cases[] = {
      {{"tblNames=t"}, "SELECT COUNT(*) AS TotalCount FROM t", "SELECT * FROM t ORDER BY 1"},
      {{"fldNames=a, b", "tblNames=t", "where=a>1", "orderBy=b DESC"},
       "SELECT COUNT(*) AS TotalCount FROM t WHERE a>1",
       "SELECT a, b FROM t WHERE a>1 ORDER BY b DESC"},
      {{"FLDNAMES=a", "TBLNAMES=t", "WHERE=x", "ORDERBY=2"},
       "SELECT COUNT(*) AS TotalCount FROM t WHERE x",
       "SELECT a FROM t WHERE x ORDER BY 2"},
      {{"fldNames=", "tblNames=t", "orderBy=1 DESC"},
       "SELECT COUNT(*) AS TotalCount FROM t",
       "SELECT * FROM t ORDER BY 1 DESC"},
      // blanks are not empty: pasted as they are
      {{"fldNames=  ", "tblNames= t ", "where= "},
       "SELECT COUNT(*) AS TotalCount FROM  t  WHERE  ",
       "SELECT    FROM  t  WHERE   ORDER BY 1"},
      {{}, "SELECT COUNT(*) AS TotalCount FROM ", "SELECT * FROM  ORDER BY 1"},
  };
  for (const Case& c : cases) {
    const TPageInputs in = SQLSelectInputs(TQueryFields(c.fields));
    SCOPED_TRACE(c.dataSql);
    EXPECT_EQ(CountSQL(in), c.countSql);
    EXPECT_EQ(DataSQL(in), c.dataSql);
  }
}

// The footer string is compared byte for byte with what SQLSelectInputs produces; its contents are
// not interpreted here.
TEST(ContentSQLSelect, FooterOnlyForThePlainTableOrders) {
  const std::string footer =
      "[\"\xE5\x90\x88\xE8\xAE\xA1\",\"\xE5\x85\xB1 count \xE8\xA1\x8C\",\"\",\"\",\"\",\"\",\"\","
      "\"sum\"]";
  struct Case {
    const char* table;
    bool footer;
  };
  // The footer is set only when the table text equals "orders" ignoring case. A blank, an alias, a
  // join or brackets each disqualify it. The title is always the table text as sent.
  const Case cases[] = {
      {"orders", true},           {"Orders", true},     {"ORDERS", true},
      {" orders", false},         {"orders ", false},   {"orders o", false},
      {"orders INNER JOIN customers ON orders.CustomerID = customers.CustomerID", false},
      {"[orders]", false},        {"customers", false}, {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    const TPageInputs in = SQLSelectInputs(TQueryFields(Entries{std::string("tblNames=") + c.table}));
    EXPECT_EQ(in.foots, c.footer ? footer : "");
    EXPECT_EQ(in.title, c.table);
  }
}

TEST(Paging, ReadsPageAndSizeWithDefaults) {
  struct Case {
    Entries fields;
    std::int32_t page, size;
  };
  // Given no entries, page is 1 and size is 20. When a name repeats, the first entry wins, so
  // "PAGE=2" beats "page=9". "0x10" reads as 16. "2.0" is not an integer, so page falls back to 1,
  // while "rp= 5" still reads 5. Negative values are kept as sent.
  const Case cases[] = {
      {{}, 1, 20},
      {{"page=3", "rp=7"}, 3, 7},
      {{"PAGE=2", "page=9", "RP=0x10"}, 2, 16},
      {{"page=2.0", "rp= 5"}, 1, 5},
      {{"page=-4", "rp=-1"}, -4, -1},
  };
  for (const Case& c : cases) {
    const TPageRequest r = ReadPageRequest(TQueryFields(c.fields));
    EXPECT_EQ(r.page, c.page);
    EXPECT_EQ(r.size, c.size);
  }
}

// The offset is (page - 1) * size computed in 64 bits: page 5, size 20 gives 4 * 20 = 80, and page
// 0 gives -20.
TEST(Paging, OffsetNeverWrapsRound) {
  constexpr std::int32_t kMax = 2147483647;
  constexpr std::int32_t kMin = -kMax - 1;
  EXPECT_EQ(PageOffset(1, 20), 0);
  EXPECT_EQ(PageOffset(5, 20), 80);
  EXPECT_EQ(PageOffset(0, 20), -20);
  EXPECT_EQ(PageOffset(3, -5), -10);
  EXPECT_EQ(PageOffset(-1, -5), 10);
  // In 32 bits (65537 - 1) * 65536 is 0, which would answer page 1's rows.
  EXPECT_EQ(PageOffset(65537, 65536), 4294967296LL);
  EXPECT_EQ(PageOffset(kMax, kMax), (static_cast<std::int64_t>(kMax) - 1) * kMax);
  EXPECT_EQ(PageOffset(kMin, kMin), (static_cast<std::int64_t>(kMin) - 1) * kMin);
  // (-2147483648 - 1) * 2147483647 is about -4.6e18, which fits within the 64-bit range of about
  // ±9.2e18. So even the extreme pairs cannot overflow once they are widened.
  EXPECT_EQ(PageOffset(kMin, kMax), (static_cast<std::int64_t>(kMin) - 1) * kMax);
}

}  // namespace
}  // namespace appweb::services
