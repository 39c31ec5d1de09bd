// Reading a request's number the way the grid's callers have always been read
// (StrToIntDef). The general text helpers (quoting, case, trimming) are in
// common/Text.h.
//
// Threads: pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace appweb::services {

// Reads text as a 32-bit signed integer, or gives defaultValue when it is not exactly:
// leading blanks (U+0020 only), at most one sign ("+" or "-"), then either decimal
// digits whose value (the sign included) lies in -2147483648 .. 2147483647, or a
// hexadecimal prefix ("$", "x", "X", "0x", "0X") and hex digits whose value is at most
// FFFFFFFF, taken as a 32-bit two's-complement pattern and then negated after "-".
// Nothing may follow the digits, not even a blank.
std::int32_t StrToIntDef(std::string_view text, std::int32_t defaultValue);

}  // namespace appweb::services
