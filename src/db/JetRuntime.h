// The SQL functions behind translated Jet text: the operators whose meaning differs in
// SQLite ("+" on texts and dates, "&", "/", "\", Mod, "^") and Jet's built-in functions,
// each registered under a jet_ name so that SQLite's own functions stay as they are.
// Shared helpers of the files that implement them live here too.
//
// Threads: the functions run on the thread that steps the statement; no shared state.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>

#include "db/JetDates.h"

namespace appweb::db::jet {

// Registers every jet_ function on the connection. Throws DbError when SQLite refuses.
void RegisterRuntime(sqlite3* db);

// Registration of the groups (JetRuntimeText.cpp, JetRuntimeDates.cpp,
// JetRuntimeAggregates.cpp).
void RegisterTextFunctions(sqlite3* db);
void RegisterDateFunctions(sqlite3* db);
void RegisterAggregates(sqlite3* db);
void RegisterTypeFunctions(sqlite3* db);  // JetRuntimeTypes.cpp

// A UTF-8 text as code points (a malformed byte as U+FFFD), and a code point made
// small as UCase/LCase do it (Latin, Greek and Cyrillic letters).
std::u32string DecodeUtf8(std::string_view s);
char32_t LowerCase(char32_t c);

// One function to register: name, number of arguments (-1: any), deterministic or not.
struct FunctionSpec {
  const char* name;
  int args;
  void (*fn)(sqlite3_context*, int, sqlite3_value**);
  bool deterministic = true;
};
void RegisterAll(sqlite3* db, const FunctionSpec* functions, std::size_t count);
// Throws DbError when rc says that SQLite refused to register the function.
void CheckRegistered(sqlite3* db, int rc, const char* name);

// Values.
std::string_view TextOf(sqlite3_value* v);  // the value as text, SQLite's conversion
bool AnyNull(int argc, sqlite3_value** argv);
void ResultText(sqlite3_context* ctx, std::string_view text);
// A number as Jet shows it: whole numbers without a point, others with up to 15
// significant digits ("3", "0.1", "1E+20").
std::string NumberText(double d);
std::string ValueText(sqlite3_value* v);  // text as is, numbers by NumberText
// The value as a number: numbers as they are, texts that read fully as a number (with
// blanks around); nullopt for anything else.
std::optional<double> NumberOf(sqlite3_value* v);
// The value as a date: a text Jet can read as a date, or a number as Jet's serial.
std::optional<DateTime> DateOf(sqlite3_value* v);

// Reports Jet's errors on the statement; the callers return right after.
void TypeMismatch(sqlite3_context* ctx, const char* function);
void InvalidCall(sqlite3_context* ctx, const char* function);
void Overflow(sqlite3_context* ctx, const char* function);

// Rounding as Jet's conversions do it: halves to the even neighbour.
double RoundHalfEven(double d);

// Format's rules (JetFormat.cpp): a value and a pattern, named or custom.
std::string FormatNumber(double d, std::string_view pattern);
std::string FormatDate(const DateTime& d, std::string_view pattern);
// True for a named date format and for a custom pattern with date parts.
bool PatternLooksLikeDate(std::string_view pattern);

}  // namespace appweb::db::jet
