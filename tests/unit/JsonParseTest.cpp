// The footer parser: what it accepts (and how the value is written again) and what it
// refuses.
#include <gtest/gtest.h>

#include <iterator>
#include <random>

#include "services/QueryPage.h"

namespace appweb::services {
namespace {

TEST(JsonParse, TheOrdersFooterIsReproducedCharacterForCharacter) {
  const std::string footer = R"(["合计","共 count 行","","","","","","sum"])";
  const std::optional<JsonValue> v = ParseJSONValue(footer);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->GetKind(), JsonValue::Kind::Array);
  EXPECT_EQ(v->Elements().size(), 8u);
  EXPECT_EQ(v->Elements()[0].Text(), "合计");
  EXPECT_EQ(v->ToString(), footer);
}

TEST(JsonParse, AcceptsOneValueAndWritesItCompactly) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      // Whitespace before the value and between tokens goes; after an array or an
      // object it is allowed.
      {" \t\r\n[ 1 , 2 ]\r\n ", "[1,2]"},
      {"{ \"a\" : [ ] , \"b\" : { } }  ", R"({"a":[],"b":{}})"},
      {"[]", "[]"},
      {"{}", "{}"},
      // Numbers keep the text they were written with.
      {"[1.50, -0, 0.0, 2E3, 2e+3, -1.5e-07, 12345678901234567890]",
       "[1.50,-0,0.0,2E3,2e+3,-1.5e-07,12345678901234567890]"},
      {"42", "42"},
      {"-3.25", "-3.25"},
      // Words.
      {"[true,false,null]", "[true,false,null]"},
      {"true", "true"},
      {"null", "null"},
      // Escapes are decoded and written again by the writer's rules.
      {R"("a\"b\/c\\d")", R"("a\"b/c\\d")"},
      {R"("\b\f\n\r\t")", R"("\b\f\n\r\t")"},
      {R"("\u0041\u00e9\u5408")", "\"A\xC3\xA9合\""},
      {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},  // a surrogate pair: one character
      {R"("\ud800x")", "\"\xEF\xBF\xBDx\""},          // a lone surrogate
      {R"("\u0001")", R"("\u0001")"},
      // A repeated key is kept, in place.
      {R"({"k":1,"k":2})", R"({"k":1,"k":2})"},
      {"[[[[\"deep\"]]]]", "[[[[\"deep\"]]]]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<JsonValue> v = ParseJSONValue(c.text);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->ToString(), c.written);
  }
}

TEST(JsonParse, RefusesAnythingButExactlyOneValue) {
  const std::string cases[] = {
      "",
      "   ",
      // Nothing at all may follow a string, a number or a word.
      "\"a\" ",
      "1 ",
      "true\n",
      "nullx",
      "1 2",
      // Only whitespace after an array or an object.
      "[1] x",
      "[1][2]",
      "{} {}",
      // Broken structure.
      "[",
      "[1,]",
      "[,1]",
      "[1 2]",
      "{\"a\"}",
      "{\"a\":}",
      "{a:1}",
      "{\"a\":1,}",
      "]",
      // Numbers outside the grammar.
      "01",
      "+1",
      ".5",
      "1.",
      "1e",
      "1e+",
      "-",
      "0x10",
      "NaN",
      "Infinity",
      // Words must be whole and in lower case.
      "tru",
      "True",
      "nul",
      // Strings.
      "\"open",
      "\"bad \\x escape\"",
      "\"\\u12g4\"",
      "\"\\u12\"",
      "\"raw\nline\"",
      "\"raw\ttab\"",
      "\"\xFF\"",
      "'single'",
      std::string("\"a\"\0", 4),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseJSONValue(text));
  }
}

TEST(JsonParse, ReadsBackWhatTheWriterWrites) {
  // Texts built from pieces that stress both sides: every written string is valid
  // JSON, reads back as the text (invalid UTF-8 as U+FFFD), and writes again the same.
  const std::string pieces[] = {"a",
                                "Tea ",
                                "\"",
                                "\\",
                                "/",
                                "\n",
                                "\r",
                                "\t",
                                std::string(1, '\0'),
                                "\x1f",
                                "\x7f",
                                "合",
                                "é",
                                "\xF0\x9F\x98\x80",
                                "\xFF",
                                "\xC3",
                                "\xED\xA0\x80",
                                "u0041"};
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    bool utf8 = true;
    const int n = static_cast<int>(rng() % 24);
    for (int k = 0; k < n; ++k) {
      const std::string& piece = pieces[rng() % std::size(pieces)];
      utf8 = utf8 && piece != "\xFF" && piece != "\xC3" && piece != "\xED\xA0\x80";
      text += piece;
    }
    std::string json;
    AppendJsonString(text, json);
    const std::optional<JsonValue> v = ParseJSONValue(json);
    ASSERT_TRUE(v) << json;
    ASSERT_EQ(v->GetKind(), JsonValue::Kind::String);
    EXPECT_EQ(v->ToString(), json);
    if (utf8) {
      EXPECT_EQ(v->Text(), text);
    }
  }
}

TEST(JsonParse, AnyTextEitherFailsOrGivesTextThatReadsBackTheSame) {
  // Random texts from the characters of JSON: the parser never crashes, and whatever it
  // accepts is written as JSON that it accepts again and writes unchanged.
  const char alphabet[] = "[]{}\",:.-+eE0123456789 \t\ntruefalsn\\/bu\xC3\xA9\xFF";
  std::mt19937 rng(11);
  int accepted = 0;
  for (int i = 0; i < 50000; ++i) {
    std::string text;
    const int n = 1 + static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) text += alphabet[rng() % (sizeof alphabet - 1)];
    const std::optional<JsonValue> v = ParseJSONValue(text);
    if (!v) continue;
    ++accepted;
    const std::string written = v->ToString();
    const std::optional<JsonValue> again = ParseJSONValue(written);
    ASSERT_TRUE(again) << text << " -> " << written;
    EXPECT_EQ(again->ToString(), written) << text;
  }
  EXPECT_GT(accepted, 100);
}

TEST(JsonParse, NestingIsBounded) {
  EXPECT_TRUE(ParseJSONValue(std::string(200, '[') + std::string(200, ']')));
  EXPECT_FALSE(ParseJSONValue(std::string(100000, '[') + std::string(100000, ']')));
  EXPECT_FALSE(ParseJSONValue(std::string(100000, '[')));
}

}  // namespace
}  // namespace appweb::services
