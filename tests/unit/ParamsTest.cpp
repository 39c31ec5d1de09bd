// Request parameters: how numbers are read, how a request's pieces are decoded and
// listed, and how a name is looked up.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "services/Charset.h"
#include "services/Params.h"
#include "services/StrUtils.h"

namespace appweb::services {
namespace {

TEST(StrToIntDef, ReadsExactlyTheAcceptedForms) {
  constexpr std::int32_t kDef = 777;
  struct Case {
    const char* text;
    std::int32_t expected;
  };
  const Case cases[] = {
      // decimal
      {"0", 0},
      {"42", 42},
      {"+5", 5},
      {"-0", 0},
      {"-17", -17},
      {"007", 7},
      {"0000000000002147483647", 2147483647},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", kDef},
      {"-2147483649", kDef},
      {"99999999999999999999999", kDef},
      // blanks: leading U+0020 only, never trailing, never between sign and digits
      {" 5", 5},
      {"   -12", -12},
      {"5 ", kDef},
      {"- 5", kDef},
      {"\t5", kDef},
      {"5\t", kDef},
      {"\xC2\xA0" "5", kDef},
      {"", kDef},
      {" ", kDef},
      {"+", kDef},
      {"-", kDef},
      {"+-5", kDef},
      {"--5", kDef},
      // not integers
      {"abc", kDef},
      {"12a", kDef},
      {"1.5", kDef},
      {"1e3", kDef},
      {"1,000", kDef},
      // hexadecimal, with each prefix
      {"0x1F", 31},
      {"0X1f", 31},
      {"$1f", 31},
      {"x1F", 31},
      {"X10", 16},
      {"-x10", -16},
      {" +$A", 10},
      {"$7FFFFFFF", 2147483647},
      {"$80000000", -2147483647 - 1},
      {"$FFFFFFFF", -1},
      {"0xffffffff", -1},
      {"-$FFFFFFFF", 1},
      {"-$80000000", -2147483647 - 1},
      {"$000000000001", 1},
      {"$100000000", kDef},
      {"0x", kDef},
      {"$", kDef},
      {"-$", kDef},
      {"0x-1", kDef},
      {"$1g", kDef},
      {"$ 1", kDef},
      {"$1 ", kDef},
      {"00x1", kDef},
      {"0b1", kDef},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    EXPECT_EQ(StrToIntDef(c.text, kDef), c.expected);
  }
  // A NUL inside the text is not the end of it.
  EXPECT_EQ(StrToIntDef(std::string("5\0", 2), kDef), kDef);
}

TEST(StrToIntDef, ReadsBackEveryWrittenNumber) {
  std::mt19937 random(20261213);
  std::uniform_int_distribution<std::uint32_t> any;
  for (int i = 0; i < 20000; ++i) {
    const std::uint32_t bits = any(random) >> (i % 32);
    const auto value = static_cast<std::int32_t>(bits);
    char hex[16];
    std::snprintf(hex, sizeof hex, "$%X", static_cast<unsigned>(bits));
    ASSERT_EQ(StrToIntDef(std::to_string(value), 5), value);
    ASSERT_EQ(StrToIntDef(hex, 5), value) << hex;
    ASSERT_EQ(StrToIntDef(std::string("-") + hex, 5), static_cast<std::int32_t>(0u - bits)) << hex;
  }
}

THttpRequest Request(std::string query, std::string contentType = "", std::string body = "") {
  THttpRequest r;
  r.method = body.empty() ? "GET" : "POST";
  r.query = std::move(query);
  r.contentType = std::move(contentType);
  r.body = std::move(body);
  return r;
}

using Entries = std::vector<std::string>;

TEST(QueryFields, FormBodyFirstThenQueryString) {
  const auto both = QueryFields(
      Request("page=2&rp=5", "application/x-www-form-urlencoded", "page=3&company=ab"));
  EXPECT_EQ(both.Entries(), (Entries{"page=3", "company=ab", "page=2", "rp=5"}));
  EXPECT_EQ(both.Values("page"), "3");
  EXPECT_EQ(both.Values("rp"), "5");

  // The media type is matched without regard to case, with parameters after it.
  const auto typed = QueryFields(Request(
      "page=2", " Application/X-WWW-Form-URLEncoded ; charset=UTF-8", "page=3"));
  EXPECT_EQ(typed.Values("page"), "3");

  // Another type's body, or a form type without a body, gives only the query string.
  EXPECT_EQ(QueryFields(Request("page=2", "text/plain", "page=3")).Entries(), (Entries{"page=2"}));
  EXPECT_EQ(QueryFields(Request("page=2", "application/json", "{\"page\":3}")).Entries(),
            (Entries{"page=2"}));
  EXPECT_EQ(QueryFields(Request("page=2", "application/x-www-form-urlencoded", "")).Entries(),
            (Entries{"page=2"}));
  EXPECT_TRUE(QueryFields(Request("")).Entries().empty());
}

TEST(QueryFields, DecodesEachPieceAsAWhole) {
  struct Case {
    const char* query;
    Entries expected;
  };
  const Case cases[] = {
      {"company=a+b", {"company=a b"}},
      {"company=a%2Bb", {"company=a+b"}},
      {"where=a%3D1", {"where=a=1"}},
      {"a%3Db=c", {"a=b=c"}},              // an escaped "=" splits like a plain one
      {"x=%26&y=1", {"x=&", "y=1"}},       // an escaped "&" does not split
      {"x=100%", {"x=100%"}},              // a bad escape stays as it stands
      {"x=%zz", {"x=%zz"}},
      {"x=%4", {"x=%4"}},
      {"x=%4g%41", {"x=%4gA"}},
      {"a=1&&b=2&", {"a=1", "b=2"}},       // empty pieces are left out
      {"flag&b=2", {"flag", "b=2"}},
      {"c=%E5%90%88%E8%AE%A1", {"c=\xE5\x90\x88\xE8\xAE\xA1"}},
      {"c=\xE5\x90\x88", {"c=\xE5\x90\x88"}},  // raw UTF-8 in the target
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(QueryFields(Request(c.query)).Entries(), c.expected);
  }
}

TEST(QueryFields, ReadsTheCharsetTheRequestNames) {
  const std::string form = "application/x-www-form-urlencoded; charset=";
  struct Case {
    std::string contentType;
    const char* body;
    const char* expectedValue;
  };
  const Case cases[] = {
      {form + "utf-8", "c=%C3%A9", "\xC3\xA9"},
      {"application/x-www-form-urlencoded", "c=%C3%A9", "\xC3\xA9"},
      {form + "ISO-8859-1", "c=%E9", "\xC3\xA9"},
      {form + "\"latin1\"", "c=%E9", "\xC3\xA9"},
      {form + "iso-8859-1", "c=%80", "\xC2\x80"},        // Latin-1 keeps C1 controls
      {form + "windows-1252", "c=%80%9F", "\xE2\x82\xAC\xC5\xB8"},  // euro sign, Y diaeresis
      {form + "cp1252", "c=%81", "\xC2\x81"},            // undefined in 1252: kept as U+0081
      {form + "x-unknown", "c=%C3%A9", "\xC3\xA9"},      // unknown names read as UTF-8
      {"application/x-www-form-urlencoded;charset=windows-1252;x=y", "c=%E9", "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contentType + " " + c.body);
    EXPECT_EQ(QueryFields(Request("", c.contentType, c.body)).Values("c"), c.expectedValue);
  }
  // The query string is read in the same charset as the body.
  EXPECT_EQ(QueryFields(Request("q=%E9", form + "latin1", "c=1")).Values("q"), "\xC3\xA9");
}

TEST(QueryFields, IllFormedUtf8BecomesReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    const char* query;
    std::string expectedValue;
  };
  const Case cases[] = {
      {"c=%FF", r},
      {"c=a%80b", "a" + r + "b"},
      {"c=%E5%90", r},                 // a truncated sequence is one replacement
      {"c=%E5%90x", r + "x"},
      {"c=%C0%AF", r + r},             // overlong form
      {"c=%ED%A0%80", r + r + r},      // a surrogate
      {"c=%F4%90%80%80", r + r + r + r},  // above U+10FFFF
      {"c=%F0%9F%98%80", "\xF0\x9F\x98\x80"},
      {"c=%00", std::string("\0", 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(QueryFields(Request(c.query)).Values("c"), c.expectedValue);
  }
}

bool IsValidUtf8(const std::string& s) {
  // Only the forms a well-formed sequence may take; anything else is a fault.
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3
                   : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    const auto b1 = n > 1 ? static_cast<unsigned char>(s[i + 1]) : 0;
    if ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 > 0x9F) || (b == 0xF0 && b1 < 0x90) ||
        (b == 0xF4 && b1 > 0x8F)) {
      return false;
    }
    i += n;
  }
  return true;
}

TEST(QueryFields, AnyBytesDecodeToValidUtf8) {
  std::mt19937 random(7);
  const std::string alphabet = "%+&=aZ09fF";
  for (int i = 0; i < 5000; ++i) {
    std::string query;
    const int length = static_cast<int>(random() % 40);
    for (int k = 0; k < length; ++k) {
      query.push_back(random() % 3 == 0 ? static_cast<char>(random() % 256)
                                        : alphabet[random() % alphabet.size()]);
    }
    for (const char* contentType : {"", "x/y; charset=windows-1252", "x/y; charset=latin1"}) {
      const TQueryFields f = QueryFields(Request(query, contentType));
      for (const std::string& entry : f.Entries()) {
        ASSERT_TRUE(IsValidUtf8(entry)) << "query bytes of length " << query.size();
      }
      (void)f.Values("a");
    }
  }
}

TEST(QueryFields, ValuesMatchesNamesWithoutCaseFirstWins) {
  const TQueryFields f(Entries{"PAGE=4", "page=5", "rp", "rp=", "rp=9", "pages=1", "Country=-1",
                               "=x", "where=a=b"});
  EXPECT_EQ(f.Values("page"), "4");
  EXPECT_EQ(f.Values("Page"), "4");
  EXPECT_EQ(f.Values("rp"), "");          // "rp" has no "=", "rp=" is the first match
  EXPECT_EQ(f.Values("country"), "-1");
  EXPECT_EQ(f.Values("where"), "a=b");    // split at the first "=" only
  EXPECT_EQ(f.Values("pag"), "");
  EXPECT_EQ(f.Values("missing"), "");
  EXPECT_EQ(f.Values(""), "x");
}

TEST(Charset, NamedByTheContentType) {
  EXPECT_EQ(CharsetOfContentType(""), Charset::Utf8);
  EXPECT_EQ(CharsetOfContentType("text/plain"), Charset::Utf8);
  EXPECT_EQ(CharsetOfContentType("text/plain; CHARSET = Latin1"), Charset::Latin1);
  EXPECT_EQ(CharsetOfContentType("text/plain; format=x; charset=\"Windows-1252\""),
            Charset::Windows1252);
  EXPECT_EQ(CharsetOfContentType("text/plain; charset"), Charset::Utf8);
  EXPECT_EQ(MediaTypeOf(" Text/Plain ;x=y"), "text/plain");
}

}  // namespace
}  // namespace appweb::services
