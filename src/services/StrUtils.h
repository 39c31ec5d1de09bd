// The small text routines the data services build on: reading a request's number the
// way the grid's callers have always been read (StrToIntDef), quoting a value into an
// SQL text literal (QuotedStr), and comparing names without regard to ASCII letter case
// (CompareText, LowerCaseAscii).
//
// Threads: pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace appweb::services {

// Reads text as a 32-bit signed integer, or gives aDefault when it is not exactly:
// leading blanks (U+0020 only), at most one sign ("+" or "-"), then either decimal
// digits whose value (the sign included) lies in -2147483648 .. 2147483647, or a
// hexadecimal prefix ("$", "x", "X", "0x", "0X") and hex digits whose value is at most
// FFFFFFFF, taken as a 32-bit two's-complement pattern and then negated after "-".
// Nothing may follow the digits, not even a blank.
std::int32_t StrToIntDef(std::string_view text, std::int32_t aDefault);

// text with every single quote doubled, enclosed in single quotes: an SQL text literal
// whose content is exactly text.
std::string QuotedStr(std::string_view text);

// True when a and b have the same length and the same characters, ASCII letters
// compared without regard to case; no trimming.
bool CompareText(std::string_view a, std::string_view b);

// text with the ASCII letters A-Z lowered; every other byte kept.
std::string LowerCaseAscii(std::string_view text);

}  // namespace appweb::services
