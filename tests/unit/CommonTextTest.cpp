// The text helpers every layer shares: SQL quoting and case-blind comparison.
#include <gtest/gtest.h>

#include "common/Text.h"

namespace appweb::common {
namespace {

TEST(QuotedStr, DoublesSingleQuotesAndEncloses) {
  EXPECT_EQ(QuotedStr(""), "''");
  EXPECT_EQ(QuotedStr("Germany"), "'Germany'");
  EXPECT_EQ(QuotedStr("%ab'c%"), "'%ab''c%'");
  EXPECT_EQ(QuotedStr("''"), "''''''");
  EXPECT_EQ(QuotedStr("a\"b\\"), "'a\"b\\'");
}

TEST(EqualsNoCase, AsciiCaseOnlySameLengthNoTrim) {
  EXPECT_TRUE(EqualsNoCase("orders", "orders"));
  EXPECT_TRUE(EqualsNoCase("ORDERS", "orders"));
  EXPECT_TRUE(EqualsNoCase("OrDeRs", "orders"));
  EXPECT_FALSE(EqualsNoCase(" orders", "orders"));
  EXPECT_FALSE(EqualsNoCase("orders ", "orders"));
  EXPECT_FALSE(EqualsNoCase("orders o", "orders"));
  EXPECT_FALSE(EqualsNoCase("order", "orders"));
  EXPECT_FALSE(EqualsNoCase("\xC3\x89", "\xC3\xA9"));  // É and é: not ASCII letters
  EXPECT_TRUE(EqualsNoCase("", ""));
}

TEST(HtmlEscape, EscapesTheFiveMarkupCharactersOnly) {
  EXPECT_EQ(HtmlEscape(""), "");
  EXPECT_EQ(HtmlEscape("<a href=\"x\">Tom's & Jerry</a>"),
            "&lt;a href=&quot;x&quot;&gt;Tom&#39;s &amp; Jerry&lt;/a&gt;");
  EXPECT_EQ(HtmlEscape("&amp;"), "&amp;amp;");  // not unescaped first
  EXPECT_EQ(HtmlEscape("K\xC3\xB6ln\t\r\n"), "K\xC3\xB6ln\t\r\n");
}

TEST(Trim, BlanksAreSpaceAndTabWhitespaceAddsLineEnds) {
  EXPECT_EQ(TrimBlanks(" \tutf-8\t "), "utf-8");
  EXPECT_EQ(TrimBlanks("\r\nutf-8\r\n"), "\r\nutf-8\r\n");
  EXPECT_EQ(TrimWhitespace(" \t\r\nPort = 1\r\n"), "Port = 1");
  EXPECT_EQ(TrimWhitespace(" \r\n\t"), "");
}

}  // namespace
}  // namespace appweb::common
