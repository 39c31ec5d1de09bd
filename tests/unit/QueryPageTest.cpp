// QueryPageToJSON over an in-memory query: every field class (also those the SQLite
// backend never makes), the worked example, paging, the footer and the column maps,
// each checked as the exact text of the page object.
#include <gtest/gtest.h>

#include <limits>

#include "QueryPageFakeQuery.h"
#include "db/DbError.h"
#include "services/QueryPage.h"

namespace appweb::services {
namespace {

using db::FieldClass;
using testing::FakeQuery;
using testing::FakeValue;

// Every blob, memo, widememo and graphic cell becomes this one JSON element, whether it holds
// bytes or is null. It is kept as JSON text, with its outer quotes and escaped inner quotes, so it
// can be spliced straight into an expected page.
constexpr const char* kImage = R"("<img src=\"/images/blob.png\" />")";

// Defaults to no footer, offset 0 and a page of 20 rows, and renders the JsonValue as compact text
// so that each test compares a single string.
std::string Page(db::Query& q, std::string_view foots = "", std::int32_t offset = 0,
                 std::int32_t size = 20) {
  return QueryPageToJSON(q, foots, offset, size).ToString();
}

// Row 2 gathers the null rules: a null BCD prints 0, a null wide memo still prints the image
// element, and the quotes in Say "hi" come out escaped. The value 18.0 is written as 18, with no
// decimal point.
TEST(QueryPage, WorkedExample) {
  FakeQuery q({{"ID", FieldClass::Integer},
               {"Value", FieldClass::BCD},
               {"Name", FieldClass::WideString},
               {"Memo", FieldClass::WideMemo}},
              {{std::int64_t{1}, 18.0, std::string("Tea"), std::string("long text")},
               {std::int64_t{2}, FakeValue{}, std::string("Say \"hi\""), FakeValue{}}});
  EXPECT_EQ(
      Page(q),
      R"({"fldCount":4,"fldNames":["ID","Value","Name","Memo"],"fldLabels":["ID","Value","Name","Memo"],"fldClasses":["integer","money","string","widememo"],"rowCount":2,"rows":[[1,18,"Tea","<img src=\"/images/blob.png\" />"],[2,0,"Say \"hi\"","<img src=\"/images/blob.png\" />"]]})");
}

TEST(QueryPage, EveryFieldClassGivesItsClassTextAndElements) {
  struct Case {
    FieldClass c;
    FakeValue value;
    const char* classText;
    std::string element;      // of the value
    std::string nullElement;  // of a null
  };
  // The JSON empty string, which a null becomes in every class that prints its value as text.
  const std::string s = "\"\"";
  // Largeint and LongWord are classed numeric, not integer, and numbers keep at most 15
  // significant digits: 12345678901234567 becomes 1.23456789012346E16 and 1/3 becomes
  // 0.333333333333333, with exponents written as E16, E-5 or E15. String drops the CR LF of
  // "two\r\nwords", while WideString keeps non-ASCII bytes as they are and escapes the quote,
  // backslash and tab but not the slash.
  const Case cases[] = {
      {FieldClass::String, std::string("two\r\nwords"), "string", R"("twowords")", s},
      {FieldClass::WideString, std::string("合 \"q\" \\ \t/"), "string", R"("合 \"q\" \\ \t/")", s},
      {FieldClass::Guid, std::string("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"), "string",
       R"("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")", s},
      {FieldClass::Integer, std::int64_t{-2147483647 - 1}, "integer", "-2147483648", "0"},
      {FieldClass::Smallint, std::int64_t{-32768}, "integer", "-32768", "0"},
      {FieldClass::Word, std::int64_t{65535}, "integer", "65535", "0"},
      {FieldClass::AutoInc, std::int64_t{10248}, "integer", "10248", "0"},
      {FieldClass::Byte, std::int64_t{255}, "integer", "255", "0"},
      {FieldClass::Shortint, std::int64_t{-128}, "integer", "-128", "0"},
      {FieldClass::Largeint, std::int64_t{12345678901234567}, "numeric", "1.23456789012346E16",
       "0"},
      {FieldClass::LongWord, std::int64_t{4294967295}, "numeric", "4294967295", "0"},
      {FieldClass::Float, 1.0 / 3, "numeric", "0.333333333333333", "0"},
      {FieldClass::Currency, 2.5, "money", "2.5", "0"},
      {FieldClass::Single, 0.00001, "numeric", "1E-5", "0"},
      {FieldClass::Extended, -1e15, "numeric", "-1E15", "0"},
      {FieldClass::BCD, 14.4, "money", "14.4", "0"},
      {FieldClass::FMTBCD, 0.123456, "numeric", "0.123456", "0"},
      {FieldClass::Blob, std::string("\x89PNG"), "blob", kImage, kImage},
      {FieldClass::Memo, std::string("text"), "memo", kImage, kImage},
      {FieldClass::WideMemo, std::string("text"), "widememo", kImage, kImage},
      {FieldClass::Graphic, std::string("BM"), "graphic", kImage, kImage},
      {FieldClass::Boolean, std::string("True"), "boolean", R"("True")", s},
      {FieldClass::DateTime, std::string("1996-07-04 13:45:00"), "datetime",
       R"("1996-07-04 13:45:00")", s},
      {FieldClass::Date, std::string("1996-07-04"), "date", R"("1996-07-04")", s},
      {FieldClass::Time, std::string("13:45:00"), "time", R"("13:45:00")", s},
      // Only text columns lose their line breaks; the rest escape them.
      {FieldClass::Bytes, std::string("a\r\nb"), "bytes", R"("a\r\nb")", s},
      {FieldClass::VarBytes, std::string("ab"), "varbytes", R"("ab")", s},
      {FieldClass::Variant, std::string("x"), "variant", R"("x")", s},
      {FieldClass::Interface, std::string("(INTERFACE)"), "interface", "\"(INTERFACE)\"", s},
      {FieldClass::IDispatch, std::string("(IDISPATCH)"), "idispatch", "\"(IDISPATCH)\"", s},
      {FieldClass::DataSet, std::string("(DATASET)"), "dataset", "\"(DATASET)\"", s},
      {FieldClass::SQLTimeStamp, std::string("1996-07-04"), "sqltimestamp", R"("1996-07-04")", s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(db::FieldClassName(c.c)));
    EXPECT_EQ(ClassText(c.c), c.classText);
    // Each class gets its own one-column query of two rows, its value and then a null, so a single
    // page checks both element forms.
    FakeQuery q({{"C", c.c}}, {{c.value}, {FakeValue{}}});
    EXPECT_EQ(Page(q), std::string(R"({"fldCount":1,"fldNames":["C"],"fldLabels":["C"],)") +
                           R"("fldClasses":[")" + c.classText + R"("],"rowCount":2,"rows":[[)" +
                           c.element + "],[" + c.nullElement + "]]}");
  }
}

TEST(QueryPage, NamesAreEscapedAndNonAsciiKept) {
  FakeQuery q({{"Say \"hi\"", FieldClass::String}, {"合计", FieldClass::Integer}}, {});
  EXPECT_EQ(Page(q),
            R"({"fldCount":2,"fldNames":["Say \"hi\"","合计"],"fldLabels":["Say \"hi\"","合计"],)"
            R"("fldClasses":["string","integer"],"rowCount":0,"rows":[]})");
}

TEST(QueryPage, PagesTheResult) {
  std::vector<std::vector<FakeValue>> rows;
  for (std::int64_t i = 1; i <= 5; ++i) rows.push_back({i});
  struct Case {
    std::int32_t offset, size;
    const char* rows;
    std::int64_t position;  // where the cursor stands afterwards
  };
  // The int32 limits show that the edges still give the clamped page: {0, kMax} returns all five
  // rows and {kMax, 2} leaves the cursor at 5.
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  // Five rows hold 1 to 5. A negative offset counts as 0, a size of 0 or less yields no rows and
  // leaves the cursor at the offset, and rowCount stays 5 whatever the page. For {2, 2} the cursor
  // passes rows 1 and 2, reads 3 and 4, and stands at 4.
  const Case cases[] = {
      {0, 20, "[[1],[2],[3],[4],[5]]", 5},
      {0, 2, "[[1],[2]]", 2},
      {2, 2, "[[3],[4]]", 4},
      {4, 2, "[[5]]", 5},  // the last page holds what is left
      {4, 1, "[[5]]", 5},
      {5, 2, "[]", 5},  // at the end
      {6, 2, "[]", 5},  // beyond it
      {kMax, 2, "[]", 5},
      {-3, 2, "[[1],[2]]", 2},  // a negative offset starts at the first row
      {kMin, 1, "[[1]]", 1},
      {0, 0, "[]", 0},
      {2, -1, "[]", 2},
      {0, kMin, "[]", 0},
      {0, kMax, "[[1],[2],[3],[4],[5]]", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "offset " << c.offset << " size " << c.size);
    // A fresh query per case, because the cursor position is asserted afterwards and a shared
    // query would start where the last case left it.
    FakeQuery q({{"N", FieldClass::Integer}}, rows);
    EXPECT_EQ(Page(q, "", c.offset, c.size),
              std::string(R"({"fldCount":1,"fldNames":["N"],"fldLabels":["N"],)"
                          R"("fldClasses":["integer"],"rowCount":5,"rows":)") +
                  c.rows + "}");
    EXPECT_EQ(q.Position(), c.position);
  }
}

// Even with no rows, the field count, names, labels and classes are all written.
TEST(QueryPage, EmptyResultStillDescribesItsColumns) {
  FakeQuery q({{"CustomerID", FieldClass::WideString}, {"Freight", FieldClass::BCD}}, {});
  EXPECT_EQ(Page(q, "", 0, 20),
            R"({"fldCount":2,"fldNames":["CustomerID","Freight"],)"
            R"("fldLabels":["CustomerID","Freight"],"fldClasses":["string","money"],)"
            R"("rowCount":0,"rows":[]})");
}

TEST(QueryPage, FooterIsTheLastMemberBeforeTheServicesOwn) {
  FakeQuery q({{"OrderID", FieldClass::Integer}}, {{std::int64_t{10248}}});
  const std::string footer = R"(["合计","共 count 行","","","","","","sum"])";
  // The page comes back as an open JsonValue object, so members the caller adds afterwards follow
  // fldFoots, which itself follows rows.
  JsonValue page = QueryPageToJSON(q, footer, 0, 20);
  page.Add("title", JsonValue::String("orders"));
  page.Add("total", JsonValue::Int64(830));
  page.Add("page", JsonValue::Int32(1));
  EXPECT_EQ(page.ToString(), R"({"fldCount":1,"fldNames":["OrderID"],"fldLabels":["OrderID"],)"
                             R"("fldClasses":["integer"],"rowCount":1,"rows":[[10248]],)"
                             R"("fldFoots":["合计","共 count 行","","","","","","sum"],)"
                             R"("title":"orders","total":830,"page":1})");
}

TEST(QueryPage, FooterIsWrittenAgainCompactly) {
  FakeQuery q({{"N", FieldClass::Integer}}, {});
  EXPECT_EQ(Page(q, " [ \"a\\u0041\" , 1.50 , {\"k\" : null} ]\n"),
            R"({"fldCount":1,"fldNames":["N"],"fldLabels":["N"],"fldClasses":["integer"],)"
            R"("rowCount":0,"rows":[],"fldFoots":["aA",1.50,{"k":null}]})");
}

TEST(QueryPage, FooterThatIsNotOneValueIsLeftOut) {
  // An unfinished array, two arrays in a row, a bare string with a trailing space and a bare word
  // are each dropped without an error. The page then ends at rows, with no fldFoots member.
  for (const char* foots : {"[\"a\",", "[1] [2]", "\"a\" ", "sum"}) {
    SCOPED_TRACE(foots);
    FakeQuery q({{"N", FieldClass::Integer}}, {});
    EXPECT_EQ(Page(q, foots),
              R"({"fldCount":1,"fldNames":["N"],"fldLabels":["N"],"fldClasses":["integer"],)"
              R"("rowCount":0,"rows":[]})");
  }
}

TEST(QueryPage, DescribesTheFieldsAskedForThroughTheMaps) {
  FakeQuery q({{"A", FieldClass::Integer},
               {"B", FieldClass::WideString},
               {"C", FieldClass::Float},
               {"D", FieldClass::Boolean}},
              {{std::int64_t{1}, std::string("b"), 1.5, std::string("False")}});
  // The two arguments after the page size pick the first and last field index, inclusive, so 1 and
  // 2 select B and C. Both maps are called with the field's index in the query, not its place on
  // the page, which gives B#1 and numeric@2.
  const FieldTextMap label = [](const std::string& name, int index) {
    return name + "#" + std::to_string(index);
  };
  const FieldTextMap cls = [](const std::string& text, int index) {
    return text + "@" + std::to_string(index);
  };
  EXPECT_EQ(QueryPageToJSON(q, "", 0, 20, 1, 2, label, cls).ToString(),
            R"({"fldCount":2,"fldNames":["B","C"],"fldLabels":["B#1","C#2"],)"
            R"("fldClasses":["string@1","numeric@2"],"rowCount":1,"rows":[["b",1.5]]})");

  FakeQuery none({{"A", FieldClass::Integer}}, {{std::int64_t{1}}, {std::int64_t{2}}});
  // First 0 and last -1 select no fields: the count is written as -1 and the name lists stay
  // empty, yet each of the two rows still appears as an empty array.
  EXPECT_EQ(QueryPageToJSON(none, "", 0, 20, 0, -1).ToString(),
            R"({"fldCount":-1,"fldNames":[],"fldLabels":[],"fldClasses":[],)"
            R"("rowCount":2,"rows":[[],[]]})");
}

TEST(QueryPage, FieldsOutsideTheQueryAreRefused) {
  // With two fields the valid indexes are 0 and 1. A last index of 2, 3 or the int32 maximum, or a
  // negative first index, throws DbError instead of giving a page.
  FakeQuery q({{"A", FieldClass::Integer}, {"B", FieldClass::Integer}}, {});
  EXPECT_THROW(QueryPageToJSON(q, "", 0, 20, 1, 2), db::DbError);
  EXPECT_THROW(QueryPageToJSON(q, "", 0, 20, -1, 1), db::DbError);
  EXPECT_THROW(QueryPageToJSON(q, "", 0, 20, 0, 3), db::DbError);
  EXPECT_THROW(QueryPageToJSON(q, "", 0, 20, 0, std::numeric_limits<std::int32_t>::max()),
               db::DbError);
}

TEST(QueryPage, ErrorWhileSteppingPassesOut) {
  std::vector<std::vector<FakeValue>> rows(5, std::vector<FakeValue>{std::int64_t{1}});
  FakeQuery q({{"N", FieldClass::Integer}}, rows);
  // Row 3 fails when the cursor steps onto it. A page of five reaches that row, and the error
  // leaves QueryPageToJSON instead of ending the page early.
  q.FailAtRow(3);
  EXPECT_THROW(QueryPageToJSON(q, "", 0, 5), db::DbError);
  FakeQuery early({{"N", FieldClass::Integer}}, rows);
  early.FailAtRow(3);
  EXPECT_NO_THROW(QueryPageToJSON(early, "", 0, 2));  // never steps onto row 3
}

}  // namespace
}  // namespace appweb::services
