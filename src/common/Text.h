// Small text helpers shared by every layer: ASCII letter case (SQL names, setting,
// section and charset names, handler paths, file extensions), blanks around a header
// or value, hexadecimal digits (percent escapes, "$1F" numbers), writing a code point
// as UTF-8 (the dialect's text functions, the parameter decoder and the footer parser
// all turn code points back into bytes the same way), and quoting a text into an SQL
// literal or into HTML.
//
// Threads: pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace appweb::common {

// Appends cp as UTF-8. The caller passes a scalar value (not a surrogate, at most
// U+10FFFF); anything else is written as U+FFFD.
inline void AppendUtf8(char32_t cp, std::string& out) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// c with an ASCII capital made small; every other byte as it is.
inline char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// c with an ASCII small letter made capital; every other byte as it is.
inline char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// text with the ASCII letters A-Z lowered; every other byte kept.
std::string LowerCaseAscii(std::string_view text);

// text with the ASCII letters a-z raised; every other byte kept.
std::string UpperCaseAscii(std::string_view text);

// True when a and b have the same length and the same bytes, ASCII letters compared
// without regard to case (other bytes compare as they are); no trimming.
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// s without the blanks and tabs at either end.
inline std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// s without the blanks, tabs, carriage returns and line feeds at either end.
std::string_view TrimWhitespace(std::string_view s);

// The value of a hexadecimal digit (0-9, a-f, A-F), or -1 for any other byte.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// text with every single quote doubled, enclosed in single quotes: an SQL text literal
// whose content is exactly text.
std::string QuotedStr(std::string_view text);

// text with &, <, >, " and ' written as character references, safe inside an element
// and inside a quoted attribute value.
std::string HtmlEscape(std::string_view text);

}  // namespace appweb::common
