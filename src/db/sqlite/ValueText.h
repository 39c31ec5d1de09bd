// The text forms of values, appended to a caller's buffer without temporaries (the
// page serializer reads every value of a page through them): numbers in their
// shortest exact form, dates as "yyyy-mm-dd" or "yyyy-mm-dd hh:nn:ss", GUIDs in braces.
//
// Threads: pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace appweb::db::sqlite {

void AppendInteger(std::string& out, std::int64_t value);
// The shortest text that reads back as the same double ("32.38", "1e+20").
void AppendDouble(std::string& out, double value);
// The same for a single-precision value ("0.05").
void AppendSingle(std::string& out, float value);

// A stored date and time ("yyyy-mm-dd", "yyyy-mm-dd hh:nn[:ss[.fff]]", with a blank or
// a "T" between) as "yyyy-mm-dd" when its time is midnight, else "yyyy-mm-dd
// hh:nn:ss"; any other text is appended unchanged.
void AppendDateTime(std::string& out, std::string_view stored);

// A GUID as 38 characters in braces, upper case: from text with or without braces, or
// from 16 bytes in the platform's order (the first three groups little-endian). Other
// values are appended unchanged.
void AppendGuidText(std::string& out, std::string_view text);
void AppendGuidBytes(std::string& out, std::string_view bytes);

// Reads a whole text as a number, leading and trailing blanks allowed; nullopt when
// it is not one.
std::optional<std::int64_t> ParseInteger(std::string_view text);
std::optional<double> ParseDouble(std::string_view text);

}  // namespace appweb::db::sqlite
