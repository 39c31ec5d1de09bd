// The JSON text of the replies: the float rule, string escapes, the writer's layout.
// Expected texts were worked out from each double's exact decimal value.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "services/Json.h"

namespace appweb::services {
namespace {

std::string Float(double v) {
  std::string s;
  AppendFloat(v, s);
  return s;
}

TEST(JsonFloat, Table) {
  struct Case {
    double v;
    const char* text;
  };
  const Case cases[] = {
      // The examples every reply must give exactly.
      {18, "18"},
      {0.5, "0.5"},
      {1234.5, "1234.5"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {1.5e-7, "1.5E-7"},
      {1e15, "1E15"},
      {999999999999999, "999999999999999"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {-2.5, "-2.5"},
      {static_cast<double>(12345678901234567LL), "1.23456789012346E16"},
      // Zero of either sign.
      {0.0, "0"},
      {-0.0, "0"},
      // Rounding carries into a new leading digit.
      {9.9999999999999995, "10"},
      {9.999999999999998, "10"},
      {0.9999999999999999, "1"},
      {999999999999999.9, "1E15"},
      {99999999999999.95, "100000000000000"},
      {0.00009999999999999995, "0.0001"},
      // Exactly halfway at the 16th digit: half up, where half to even would differ.
      {1000000000000005, "1.00000000000001E15"},
      {12345678901234.25, "12345678901234.3"},
      {999999999999999.5, "1E15"},
      {4503599627370497.5, "4.5035996273705E15"},
      // Just below and above halfway.
      {12345678901234.35, "12345678901234.3"},
      {123456789012345.6, "123456789012346"},
      // 15 and 16 significant digits.
      {999999999999999.4, "999999999999999"},
      {3.141592653589793, "3.14159265358979"},
      {123456789.123456789, "123456789.123457"},
      {1.0000000000000002, "1"},
      {0.30000000000000004, "0.3"},
      {65536.0000000001, "65536.0000000001"},
      // The borders of the plain form.
      {0.001, "0.001"},
      {0.000123456789012345678, "0.000123456789012346"},
      {9.99999999999999e-5, "9.99999999999999E-5"},
      {2.5e-5, "2.5E-5"},
      {1e14, "100000000000000"},
      {-1e15, "-1E15"},
      {1e16, "1E16"},
      {1e21, "1E21"},
      {1e100, "1E100"},
      {1e308, "1E308"},
      {1.7976931348623157e308, "1.79769313486232E308"},
      {1e-300, "1E-300"},
      {-1e-300, "-1E-300"},
      // Subnormals: the shortest text of the double is not its 15-digit rounding.
      {5e-324, "4.94065645841247E-324"},
      {1.5e-323, "1.48219693752374E-323"},
      {4.9e-310, "4.89999999999999E-310"},
      {123e-310, "1.23E-308"},
      {2.2250738585072014e-308, "2.2250738585072E-308"},
      // Money and prices as they come from the database.
      {14.4, "14.4"},
      {0.15, "0.15"},
      {4.35, "4.35"},
      {2.675, "2.675"},
      {-1234567.891, "-1234567.891"},
      {100, "100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Float(c.v), c.text);
  }
}

TEST(JsonFloat, NonFiniteStaysValidJson) {
  EXPECT_EQ(Float(std::numeric_limits<double>::infinity()), "1E999");
  EXPECT_EQ(Float(-std::numeric_limits<double>::infinity()), "-1E999");
  EXPECT_EQ(Float(std::numeric_limits<double>::quiet_NaN()), "null");
}

// The rule worked out the slow way, from the double's exact decimal expansion.
std::string ReferenceFloat(double v) {
  if (v == 0) return "0";
  char buf[900];
  const auto r =
      std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 800);
  std::string digits;
  const char* p = buf;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits += *p;
  }
  int e = std::atoi(std::string(p + 1, static_cast<const char*>(r.ptr)).c_str()) + 1;
  std::string d = digits.substr(0, 15);
  if (digits[15] >= '5') {
    int i = 14;
    while (i >= 0 && d[i] == '9') d[i--] = '0';
    if (i < 0) {
      d.insert(d.begin(), '1');
      d.pop_back();
      ++e;
    } else {
      ++d[i];
    }
  }
  while (d.size() > 1 && d.back() == '0') d.pop_back();
  const int k = static_cast<int>(d.size());
  std::string s = v < 0 ? "-" : "";
  if (e >= -3 && e <= 15) {
    if (e >= 1) {
      s.append(d, 0, e).append(e > k ? e - k : 0, '0');
      if (k > e) s.append(".").append(d, e);
    } else {
      s.append("0.").append(-e, '0').append(d);
    }
  } else {
    s.append(d, 0, 1);
    if (k > 1) s.append(".").append(d, 1);
    s.append("E").append(std::to_string(e - 1));
  }
  return s;
}

TEST(JsonFloat, AgreesWithTheExactExpansion) {
  std::mt19937_64 rng(20260101);
  std::vector<double> values;
  // Any bit pattern: every exponent, subnormals included.
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
  }
  // Subnormals, which random bit patterns seldom give.
  for (int i = 0; i < 2000; ++i) {
    const std::uint64_t bits = rng() & 0x800FFFFFFFFFFFFFULL;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    values.push_back(v);
  }
  // Values the database holds: prices and quantities with a few decimals.
  for (int i = 0; i < 20000; ++i) {
    values.push_back(static_cast<double>(rng() % 100000000) / 100.0);
    values.push_back(static_cast<double>(rng() % 1000000) / 10000.0);
  }
  // Sixteen digits ending in 5 that a double holds exactly: ties at the 16th digit.
  for (int i = 0; i < 5000; ++i) {
    values.push_back(
        static_cast<double>(1000000000000000LL + (rng() % 900719925474099LL) * 10 + 5));
    values.push_back(static_cast<double>(10000000000000LL + rng() % 89999999999999LL) + 0.25);
    values.push_back(static_cast<double>(100000000000000LL + rng() % 899999999999999LL) + 0.5);
  }
  int failures = 0;
  for (double v : values) {
    const std::string want = ReferenceFloat(v);
    if (Float(v) != want && ++failures <= 10) {
      ADD_FAILURE() << std::hexfloat << v << ": got " << Float(v) << ", want " << want;
    }
  }
  EXPECT_EQ(failures, 0);
}

std::string Str(std::string_view s) {
  std::string out;
  AppendJsonString(s, out);
  return out;
}

TEST(JsonString, Escapes) {
  struct Case {
    std::string in;
    const char* json;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"Tea", R"("Tea")"},
      {R"(Say "hi")", R"("Say \"hi\"")"},
      {R"(C:\temp\new)", R"("C:\\temp\\new")"},
      {"a\tb", R"("a\tb")"},
      {"a\r\nb", R"("a\r\nb")"},
      {"\b\f", R"("\b\f")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x01\x1f", R"("\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"</script>", R"("</script>")"},
      {"<img src=\"/images/blob.png\" />", R"("<img src=\"/images/blob.png\" />")"},
      {"合计", "\"合计\""},
      {"Bólido Comidas preparadas", "\"Bólido Comidas preparadas\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // U+1F600, four bytes
      {"\xE2\x80\xA8", "\"\xE2\x80\xA8\""},          // U+2028 is valid in JSON text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(Str(c.in), c.json);
  }
}

TEST(JsonString, SpecialBytesAreFoundAtEveryPosition) {
  // The writer skips plain text eight bytes at a time; a special byte anywhere in or
  // after such a block must still be seen.
  struct Special {
    std::string in;
    std::string json;
  };
  const Special specials[] = {{"\"", "\\\""},
                              {"\\", "\\\\"},
                              {"\n", "\\n"},
                              {std::string(1, '\0'), "\\u0000"},
                              {"\x1f", "\\u001f"},
                              {"\xC3\xA9", "\xC3\xA9"},
                              {"\xFF", "\xEF\xBF\xBD"},
                              {" ", " "},
                              {"~", "~"},
                              {"\x7f", "\x7f"}};
  for (const Special& sp : specials) {
    for (std::size_t pos = 0; pos <= 20; ++pos) {
      SCOPED_TRACE(::testing::Message() << sp.json << " at " << pos);
      std::string in(pos, 'a');
      in.append(sp.in).append(20 - pos, 'b');
      std::string want = "\"";
      want.append(pos, 'a').append(sp.json).append(20 - pos, 'b').append("\"");
      EXPECT_EQ(Str(in), want);
      EXPECT_EQ(PlainJsonPrefix(in), sp.in == sp.json ? in.size() : pos);
    }
  }
}

TEST(JsonString, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string json;
  };
  const Case cases[] = {
      {"a\xFFz", "\"a" + fffd + "z\""},
      {"\xC3", "\"" + fffd + "\""},                        // cut short at the end
      {"\xE5\x90z", "\"" + fffd + "z\""},                  // two of three bytes: one U+FFFD
      {"\xC0\xAF", "\"" + fffd + fffd + "\""},             // overlong "/"
      {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},  // a UTF-16 surrogate
      {"\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},  // above U+10FFFF
      {"\x80", "\"" + fffd + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(Str(c.in), c.json);
  }
}

TEST(JsonString, LineBreaksDroppedOnRequest) {
  std::string out;
  AppendJsonString("one\r\ntwo\nthree\rfour\t\"", out, LineBreaks::Drop);
  EXPECT_EQ(out, R"("onetwothreefour\t\"")");
}

TEST(JsonValue, CompactTextInTheOrderAdded) {
  JsonValue page = JsonValue::Object();
  page.Add("zeta", JsonValue::Int32(-2147483647 - 1));
  page.Add("alpha", JsonValue::Int64(9223372036854775807LL));
  JsonValue list = JsonValue::Array();
  list.Append(JsonValue::Bool(true))
      .Append(JsonValue::Bool(false))
      .Append(JsonValue::Null())
      .Append(JsonValue::Double(0.5))
      .Append(JsonValue::NumberText("1.50e+3"))
      .Append(JsonValue::String("q\"/"))
      .Append(JsonValue::Array())
      .Append(JsonValue::Object());
  page.Add("list", std::move(list));
  page.Add("rows", JsonValue::Raw("[[1,\"a\"]]"));
  page.Add("key \"q\"", JsonValue::Int64(-9223372036854775807LL - 1));
  page.Add("alpha", JsonValue::Int32(0));  // a repeated key is written again
  EXPECT_EQ(page.ToString(),
            R"({"zeta":-2147483648,"alpha":9223372036854775807,)"
            R"("list":[true,false,null,0.5,1.50e+3,"q\"/",[],{}],"rows":[[1,"a"]],)"
            R"("key \"q\"":-9223372036854775808,"alpha":0})");

  std::string out = "prefix:";
  JsonValue::Object().WriteTo(out);
  EXPECT_EQ(out, "prefix:{}");
}

}  // namespace
}  // namespace appweb::services
