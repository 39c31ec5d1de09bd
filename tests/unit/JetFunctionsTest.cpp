// Jet's operators and built-in functions as the translated SQL runs them, each case a
// Jet expression and the text of its value (NULL for Null). No table is needed.
#include "JetTestDb.h"

namespace appweb::db {
namespace {

using testing::JetTestDb;

// One row of a table-driven test. Both members point at string literals, so each TEST builds its
// array of Case in place and it lives as long as that test body.
struct Case {
  // Written without a leading SELECT, which Check adds before running it.
  const char* jet;       // an expression
  // EXPECT_EQ compares this exactly with what db.Rows returns. A whole real therefore reads "64.0"
  // and an integer "7", and the two are not interchangeable.
  const char* expected;  // its value as SQLite's text; NULL for Null
};

// Runs every case as its own query against db and records each failure without stopping, so one
// bad case does not hide the others. count must not exceed the entries behind cases; every caller
// passes std::size of its array.
void Check(const JetTestDb& db, const Case* cases, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const Case& c = cases[i];
    // Tags any failure raised in this iteration with the expression text, since the loop index
    // alone would not say which case failed.
    SCOPED_TRACE(c.jet);
    // The statement has no FROM clause. Count(*) in the conversions test depends on this and
    // counts the single row such a select yields.
    const std::string jet = std::string("SELECT ") + c.jet;
    try {
      // On a mismatch the message also streams TranslateJet's output for the same statement, so
      // the wrong value can be read beside the translated SQL.
      EXPECT_EQ(db.Rows(jet), c.expected) << TranslateJet(jet);
    } catch (const DbError& e) {
      // A DbError becomes a non-fatal failure carrying its text, and the loop goes on to the next
      // case.
      ADD_FAILURE() << e.what();
    }
  }
}

TEST(JetFunctions, OperatorsFollowJetsPrecedenceAndMeaning) {
  JetTestDb db;
  const Case cases[] = {
      {"1 + 2 * 3", "7"},
      {"(1 + 2) * 3", "9"},
      {"2 ^ 3 ^ 2", "64.0"},  // left to right
      {"-2 ^ 2", "-4.0"},     // ^ before the sign
      {"2 ^ -1", "0.5"},
      {"7 / 2", "3.5"},  // always a division of reals
      {"7 \\ 2", "3"},
      {"-7 \\ 2", "-3"},
      {"7.5 \\ 2", "4"},  // sides rounded first
      {"7 Mod 3", "1"},
      {"-7 Mod 3", "-1"},
      {"7.5 Mod 2", "0"},
      {"-7 Mod -3", "-1"},  // the dividend's sign, whole numbers or not
      {"7 \\ -2", "-3"},
      {"-7.5 Mod -3", "-2"},
      {"-2147483648 Mod -1", "0"},
      {"9007199254740992 \\ 3", "3002399751580330"},  // the largest exact whole double
      {"'7' Mod 3", "1"},
      {"Null Mod 0", "NULL"},
      {"5 \\ Null", "NULL"},
      {"10 - 2 Mod 3", "8"},  // Mod before -
      {"10 \\ 3 * 2", "1"},   // * before \ .
      {"'a' & 1 + 2", "a3"},  // + before &
      {"1 + 2 & 3", "33"},
      {"'a' + 'b'", "ab"},
      {"'a' + Null", "NULL"},
      {"'a' & Null", "a"},
      {"Null & Null", "NULL"},
      {"1 & 2.5", "12.5"},
      {"'x' & 3.0", "x3"},
      {"1 + 1 = 2", "-1"},
      {"Not 1 = 2", "-1"},
      {"Not 0", "-1"},
      {"(3 > 2) + 1", "0"},  // True is -1
      {"5 - -3", "8"},
      {"1 Xor 1", "0"},
      {"1 Xor 0", "-1"},
      {"1 Eqv 1", "-1"},
      {"0 Imp 0", "-1"},
      {"1 Imp 0", "0"},
      {"Null Imp 1", "-1"},
      {"True And Null", "NULL"},
      {"False And Null", "0"},
      {"True Or Null", "-1"},
      {"'abc' Like 'a%'", "-1"},
      {"'abc' Like 'A_C'", "-1"},
      {"'abc' Not Like 'a%'", "0"},
      {"5 Between 1 And 10", "-1"},
      {"5 Not Between 1 And 4", "-1"},
      {"3 In (1, 2, 3)", "-1"},
      {"3 Not In (1, 2)", "-1"},
      {"Null Is Null", "-1"},
      {"'a' = 'A'", "-1"},  // texts compare without regard to case, as in Jet
      {"'abc' < 'ABD'", "-1"},
      {"'B' Between 'a' And 'c'", "-1"},
      {"'A' In ('x', 'a')", "-1"},
      {"UCase('x') <> 'x'", "0"},
      {"10 > 9", "-1"},  // numbers stay numbers
      {"1 Is Not Null", "-1"},
      {"True", "-1"},
      {"False", "0"},
      {"#1/2/1996# - #1/1/1996#", "1.0"},
      {"#1/31/1996# + 1", "1996-02-01 00:00:00"},
      {"1.5 + #1/31/1996#", "1996-02-01 12:00:00"},
      {"#1/1/1996# - 0.25", "1995-12-31 18:00:00"},
  };
  Check(db, cases, std::size(cases));
}

// Length and position count characters, not UTF-8 bytes. 'Luleå' has 5 characters but 6 bytes, and
// 'å' is found at position 5. Len(12.5) is 4 because the number is measured as the text "12.5". A
// compare argument of 0 makes matching case-sensitive. So InStr(1, 'ABC', 'b', 0) finds nothing,
// and StrComp('a', 'A', 0) gives 1.
TEST(JetFunctions, TextFunctionsCountCharacters) {
  JetTestDb db;
  // Trim removes spaces only, so a leading tab survives. String keeps just the first character of
  // 'xy' and reads 65 as a character code. Chr and Asc map 128 to the euro sign, while ChrW and
  // AscW use its Unicode code point 8364.
  const Case cases[] = {
      {"Len('Luleå')", "5"},
      {"Len(Null)", "NULL"},
      {"Len(12.5)", "4"},
      {"Left('Luleå', 4)", "Lule"},
      {"Left('abc', 10)", "abc"},
      {"Right('Luleå', 2)", "eå"},
      {"Mid('Luleå', 4, 2)", "eå"},
      {"Mid('abc', 2)", "bc"},
      {"Mid('abc', 5)", ""},
      {"Left(Null, 2)", "NULL"},
      {"InStr('abcabc', 'c')", "3"},
      {"InStr(4, 'abcabc', 'a')", "4"},
      {"InStr('ABC', 'b')", "2"},
      {"InStr(1, 'ABC', 'b', 0)", "0"},
      {"InStr('abc', '')", "1"},
      {"InStr('abc', 'z')", "0"},
      {"InStr('LULEÅ', 'å')", "5"},
      {"UCase('straße àÿ čž')", "STRAßE ÀŸ ČŽ"},
      {"LCase('ÀÉÎ ŁŻ ΑΒΓ ДЖ')", "àéî łż αβγ дж"},
      {"Trim('  a b  ')", "a b"},
      {"LTrim('  a  ')", "a  "},
      {"RTrim('  a  ')", "  a"},
      {"Trim(Chr(9) & 'a')", "\ta"},  // blanks only
      {"Space(3) & '|'", "   |"},
      {"String(3, 'xy')", "xxx"},
      {"String(2, 65)", "AA"},
      {"StrComp('a', 'B')", "-1"},
      {"StrComp('a', 'A')", "0"},
      {"StrComp('a', 'A', 0)", "1"},
      {"StrComp(Null, 'A')", "NULL"},
      {"StrReverse('abå')", "åba"},
      {"Chr(65) & Chr(128)", "A€"},
      {"Asc('€')", "128"},
      {"AscW('€')", "8364"},
      {"ChrW(8364)", "€"},
      {"Replace('a-b-c', '-', '+')", "a+b+c"},
  };
  Check(db, cases, std::size(cases));
}

// CInt, CLng and Round send halves to the even neighbour. CInt(2.5) is 2, CInt(3.5) is 4,
// CLng(-2.5) is -2, and Round(0.125, 2) is 0.12. CCur keeps four decimals, so 1.23456 gives
// 1.2346. CDate reads numbers as day counts with the fraction as time, for example 35250.75 →
// 18:00. For -1.25 the whole part counts back one day and the .25 is added forward, giving
// 1899-12-29 06:00 rather than 12-28 18:00.
TEST(JetFunctions, ConversionsAndNumbersRoundAsJetDoes) {
  JetTestDb db;
  // Val reads the leading number and skips spaces inside it, so ' 1 615 Main St' gives 1615. It
  // yields 0.0 when no number starts the text. IIf treats Null as false. Switch with no true
  // condition, and Choose past its last choice, both give Null.
  const Case cases[] = {
      {"CStr(2.50)", "2.5"},
      {"CStr(3.0)", "3"},
      {"CStr(1E20)", "1E+20"},
      {"CStr(0.1 + 0.2)", "0.3"},
      {"CInt(2.5)", "2"},
      {"CInt(3.5)", "4"},
      {"CInt('12')", "12"},
      {"CLng(-2.5)", "-2"},
      {"CLng(' 7 ')", "7"},
      {"CBool('True')", "-1"},
      {"CBool(0)", "0"},
      {"CByte(255)", "255"},
      {"CDbl('1.5')", "1.5"},
      {"CCur(1.23456)", "1.2346"},
      {"CDate('July 4, 1996')", "1996-07-04 00:00:00"},
      {"CDate('1996-07-04 13:05')", "1996-07-04 13:05:00"},
      {"CDate(35250)", "1996-07-04 00:00:00"},
      {"CDate(35250.75)", "1996-07-04 18:00:00"},
      {"CDate(-1.25)", "1899-12-29 06:00:00"},
      {"CInt(Null)", "NULL"},
      {"Val('12abc')", "12.0"},
      {"Val(' 1 615 Main St')", "1615.0"},
      {"Val('  -1.5e2x')", "-150.0"},
      {"Val('abc')", "0.0"},
      {"IsNumeric('12')", "-1"},
      {"IsNumeric('1x')", "0"},
      {"IsNumeric(Null)", "0"},
      {"IsDate('7/4/1996')", "-1"},
      {"IsDate('tomorrow')", "0"},
      {"IsNull(Null)", "-1"},
      {"Int(-2.5)", "-3.0"},
      {"Fix(-2.5)", "-2.0"},
      {"Int(7)", "7"},
      {"Round(2.5)", "2.0"},
      {"Round(3.5)", "4.0"},
      {"Round(0.125, 2)", "0.12"},
      {"Round(7)", "7"},
      {"Sgn(-3)", "-1"},
      {"Sgn(0)", "0"},
      {"Abs(-4)", "4"},
      {"Abs(-4.5)", "4.5"},
      {"Sqr(16)", "4.0"},
      {"Nz(Null, 5)", "5"},
      {"Nz(Null)", ""},
      {"Nz(3, 5)", "3"},
      {"IIf(Null, 1, 2)", "2"},
      {"IIf(1 > 0, 'yes', 'no')", "yes"},
      {"IIf(5, 'yes', 'no')", "yes"},
      {"Switch(1 > 2, 'a', 2 > 1, 'b')", "b"},
      {"Switch(1 > 2, 'a')", "NULL"},
      {"Choose(2, 'a', 'b', 'c')", "b"},
      {"Choose(4, 'a', 'b', 'c')", "NULL"},
      {"Count(*)", "1"},
  };
  Check(db, cases, std::size(cases));
}

// Two-digit years 29 and below fall in the 2000s, and 30 and above in the 1900s. A first field of
// 13 cannot be a month, so it is read as the day. Time-only values sit on 1899-12-30, the date
// serial 0 maps to. Len(Now()) is 19, the length of "YYYY-MM-DD HH:MM:SS".
TEST(JetFunctions, DatesReadComputeAndFormat) {
  JetTestDb db;
  // DateAdd clamps to the month's last day: 1/31 plus one month is 2/29 in 1996. DateDiff counts
  // boundaries crossed, not time elapsed. 23:00 to 01:00 the next day is 1 day, and Saturday 1/6
  // to Sunday 1/7 is 1 'ww'. 'w' counts whole weeks: 13 days gives 1. DateSerial(1996, 14, 0) is
  // month 14, which is February 1997, and day 0 is the last day of January: 1997-01-31.
  const Case cases[] = {
      {"#7/4/1996#", "1996-07-04 00:00:00"},
      {"#1996-07-04#", "1996-07-04 00:00:00"},
      {"#07/04/96#", "1996-07-04 00:00:00"},
      {"#7/4/29#", "2029-07-04 00:00:00"},
      {"#7/4/30#", "1930-07-04 00:00:00"},
      {"#13/1/2000#", "2000-01-13 00:00:00"},  // not a month: read as day/month
      {"#7/4/1996 1:05 PM#", "1996-07-04 13:05:00"},
      {"#7/4/1996 12:00:00 AM#", "1996-07-04 00:00:00"},
      {"#1996/7/4 13:05:09#", "1996-07-04 13:05:09"},
      {"#10:30 PM#", "1899-12-30 22:30:00"},
      {"#July 4, 1996#", "1996-07-04 00:00:00"},
      {"#4-Jul-96#", "1996-07-04 00:00:00"},
      {"#Thursday, July 4, 1996#", "1996-07-04 00:00:00"},
      {"#2/29/1996#", "1996-02-29 00:00:00"},
      {"Year(#7/4/1996#) & '-' & Month(#7/4/1996#) & '-' & Day(#7/4/1996#)", "1996-7-4"},
      {"Hour(#1:02:03 PM#) & ':' & Minute(#1:02:03 PM#) & ':' & Second(#1:02:03 PM#)", "13:2:3"},
      {"Year(35250.5) & ' ' & Hour(35250.5)", "1996 12"},
      {"Year('7/4/1996')", "1996"},
      {"Year(Null)", "NULL"},
      {"Weekday(#7/4/1996#)", "5"},
      {"Weekday(#7/4/1996#, 2)", "4"},
      {"DateAdd('m', 1, #1/31/1996#)", "1996-02-29 00:00:00"},
      {"DateAdd('yyyy', 1, #2/29/1996#)", "1997-02-28 00:00:00"},
      {"DateAdd('q', -1, #5/31/1996#)", "1996-02-29 00:00:00"},
      {"DateAdd('d', -1, #3/1/1996#)", "1996-02-29 00:00:00"},
      {"DateAdd('ww', 2, #7/4/1996#)", "1996-07-18 00:00:00"},
      {"DateAdd('h', 25, #7/4/1996#)", "1996-07-05 01:00:00"},
      {"DateAdd('n', -90, #7/4/1996#)", "1996-07-03 22:30:00"},
      {"DateAdd('s', 61, #7/4/1996#)", "1996-07-04 00:01:01"},
      {"DateDiff('d', #1/1/1996#, #3/1/1996#)", "60"},
      {"DateDiff('d', #3/1/1996#, #1/1/1996#)", "-60"},
      {"DateDiff('d', #1/1/1996 23:00#, #1/2/1996 01:00#)", "1"},
      {"DateDiff('yyyy', #12/31/1996#, #1/1/1997#)", "1"},
      {"DateDiff('m', #1/31/1996#, #2/1/1996#)", "1"},
      {"DateDiff('q', #3/31/1996#, #4/1/1996#)", "1"},
      {"DateDiff('ww', #1/6/1996#, #1/7/1996#)", "1"},
      {"DateDiff('w', #1/1/1996#, #1/14/1996#)", "1"},
      {"DateDiff('h', #7/4/1996 23:59#, #7/5/1996 00:01#)", "1"},
      {"DateDiff('n', #7/4/1996 10:00#, #7/4/1996 11:30#)", "90"},
      {"DatePart('ww', #1/6/1996#) & ',' & DatePart('ww', #1/7/1996#)", "1,2"},
      {"DatePart('ww', #12/31/1996#, 2, 2)", "1"},
      {"DatePart('ww', #1/1/1999#, 2, 2)", "53"},
      {"DatePart('q', #7/4/1996#)", "3"},
      {"DatePart('y', #12/31/1996#)", "366"},
      {"DatePart('w', #7/4/1996#)", "5"},
      {"DateSerial(1996, 14, 0)", "1997-01-31 00:00:00"},
      {"DateSerial(96, 2, 29)", "1996-02-29 00:00:00"},
      {"TimeSerial(13, 5, 9)", "1899-12-30 13:05:09"},
      {"DateValue('7/4/1996 13:05')", "1996-07-04 00:00:00"},
      {"TimeValue('7/4/1996 13:05')", "1899-12-30 13:05:00"},
      {"MonthName(7) & ' ' & MonthName(7, True)", "July Jul"},
      {"WeekdayName(5) & ' ' & WeekdayName(1, True, 2)", "Thursday Mon"},
      {"Len(Now()) & ' ' & Right(Date(), 8) & ' ' & Left(Time(), 10)", "19 00:00:00 1899-12-30"},
      {"Format(#7/4/1996#, 'yyyy-mm-dd')", "1996-07-04"},
      {"Format(#7/4/1996#, 'dd/mm/yyyy')", "04/07/1996"},
      {"Format(#7/4/1996#, 'mmm') & Format(#7/4/1996#, 'mmmm')", "JulJuly"},
      {"Format(#7/4/1996#, 'Short Date')", "7/4/1996"},
      {"Format(#7/4/1996#, 'Medium Date')", "04-Jul-96"},
      {"Format(#7/4/1996#, 'Long Date')", "Thursday, July 4, 1996"},
      {"Format(#7/4/1996 13:05:09#, 'Long Time')", "1:05:09 PM"},
      {"Format(#7/4/1996 13:05:09#, 'Medium Time')", "01:05 PM"},
      {"Format(#7/4/1996 13:05:09#, 'Short Time')", "13:05"},
      {"Format(#7/4/1996 13:05:09#, 'General Date')", "7/4/1996 1:05:09 PM"},
      {"Format(#7/4/1996#, 'General Date')", "7/4/1996"},
      {"Format(#7/4/1996 13:05#, 'hh:mm')", "13:05"},
      {"Format(#7/4/1996 13:05#, 'h:nn am/pm')", "1:05 pm"},
      {"Format(#7/4/1996#, 'ddd, d mmm yy')", "Thu, 4 Jul 96"},
      {"Format(#7/4/1996#, '\"Q\"q yyyy')", "Q3 1996"},
      {"Format(#7/4/1996#, 'ww y w')", "27 186 5"},
      {"Format('1996-07-04 00:00:00', 'dddd')", "Thursday"},
      {"Format(35250, 'Short Date')", "7/4/1996"},
      {"Format('soon', 'yyyy')", "soon"},
  };
  Check(db, cases, std::size(cases));
}

TEST(JetFunctions, FormatWritesNumbersByPattern) {
  JetTestDb db;
  // A pattern of three sections covers positive, negative and zero values in turn. So 0 prints
  // "zero", and -3 prints (3) with its sign dropped. Text that does not read as a number passes
  // through unchanged.
  const Case cases[] = {
      {"Format(1234567.891, '#,##0.00')", "1,234,567.89"},
      {"Format(1234567.891, 'Currency')", "$1,234,567.89"},
      {"Format(-5, 'Currency')", "($5.00)"},
      {"Format(1234.5, 'Fixed')", "1234.50"},
      {"Format(-1234.5, 'Fixed')", "-1234.50"},
      {"Format(1234.5, 'Standard')", "1,234.50"},
      {"Format(0.256, 'Percent')", "25.60%"},
      {"Format(12345.678, 'Scientific')", "1.23E+04"},
      {"Format(0.00012, '0.00E-00')", "1.20E-04"},
      {"Format(3.5, 'General Number')", "3.5"},
      {"Format(3, '0.00')", "3.00"},
      {"Format(1.005, '0.00')", "1.01"},
      {"Format(2.5, '0')", "3"},
      {"Format(-2.5, '0')", "-3"},
      {"Format(0.5, '#.##')", ".5"},
      {"Format(0, '#')", ""},
      {"Format(7, '000')", "007"},
      {"Format(1234, '$#,##0')", "$1,234"},
      {"Format(999.999, '#,##0.00')", "1,000.00"},
      {"Format(0, '0;(0);\"zero\"')", "zero"},
      {"Format(-3, '0;(0);\"zero\"')", "(3)"},
      {"Format(3, '0;(0);\"zero\"')", "3"},
      {"Format(0, 'Yes/No') & Format(-1, 'Yes/No')", "NoYes"},
      {"Format(1, 'True/False') & Format(0, 'On/Off')", "TrueOff"},
      {"Format(5)", "5"},
      {"Format(2.50)", "2.5"},
      {"Format('2.5', '0.00')", "2.50"},
      {"Format('abc', '0.00')", "abc"},
      {"Format(Null, '0.00')", "NULL"},
      {"Format(1e999, 'Scientific')", "INF"},  // no such number in Jet; no crash either
  };
  Check(db, cases, std::size(cases));
}

// Function names match in any case, as the lower-, upper- and mixed-case spellings of UCase, IIf
// and Format show.
TEST(JetFunctions, FunctionNamesMatchWithoutRegardToCase) {
  JetTestDb db;
  const Case cases[] = {
      {"ucase('a') & UCASE('b') & UCase('c')", "ABC"},
      {"iif(1=1, 'y', 'n') & IIF(1=2, 'y', 'n')", "yn"},
      {"format(#7/4/1996#, 'yyyy')", "1996"},
  };
  Check(db, cases, std::size(cases));
}

}  // namespace
}  // namespace appweb::db
