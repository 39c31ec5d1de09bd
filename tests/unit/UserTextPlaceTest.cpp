// A syntax error's place told in the text the user typed, for faults the dialect layer
// finds in the ad-hoc select's count and data SQL.
#include <gtest/gtest.h>

#include <string>

#include "db/DbError.h"
#include "db/JetDialect.h"
#include "services/UserTextPlace.h"

namespace appweb::services {
namespace {

// The message LocateInUserText gives for the first of the two statements that fails
// to translate; "" when both translate.
std::string Located(const TPageInputs& in) {
  for (const std::string& sql : {CountSQL(in), DataSQL(in)}) {
    try {
      db::TranslateJet(sql);
    } catch (const db::DbError& e) {
      return LocateInUserText(e, in);
    }
  }
  return "";
}

TEST(UserTextPlace, PositionsCountInThePieceTheUserTyped) {
  const struct {
    TPageInputs in;
    std::string message;
  } cases[] = {
      {{.table = "orders", .columns = "*", .where = "Freight > > 5"},
       "Syntax error in query near '> 5' at position 11 of the WHERE text."},
      // Characters, not bytes: "ö" is one.
      {{.table = "orders", .columns = "*", .where = "ShipCity = 'Köln' AND OR"},
       "Syntax error in query near 'OR' at position 23 of the WHERE text."},
      {{.table = "orders", .columns = "*", .where = "ShipName = 'abc"},
       "Syntax error in query: text in ' ' not closed, from position 12 of the WHERE text."},
      // Found only in the data query, where the column list stands.
      {{.table = "orders", .columns = "OrderID,, Freight"},
       "Syntax error in query near ', Freight FROM orders ORDER BY...' at position 9 of the column "
       "list."},
      {{.table = "orders", .columns = "*", .orderBy = "2 DESC DESC"},
       "Syntax error in query: unexpected text after the end of the query near 'DESC' at "
       "position 8 of the ORDER BY text."},
      // A fault found in our own text lies at the end of the user's piece before it.
      {{.table = "orders", .columns = "*", .where = "(Freight > 5"},
       "Syntax error in query: expected ')' at the end of the WHERE text."},
      {{.table = "", .columns = "*"},
       "Syntax error in query: expected a table name at the end of the FROM text."},
  };
  for (const auto& c : cases) EXPECT_EQ(Located(c.in), c.message) << c.in.where << c.in.columns;
}

TEST(UserTextPlace, OtherErrorsAndOtherTextsKeepTheirMessage) {
  const TPageInputs in{.table = "orders", .columns = "*", .where = "Freight > > 5"};
  EXPECT_EQ(LocateInUserText(db::DbError("no such column: x"), in), "no such column: x");
  // Found in a text that is neither of the two statements.
  const db::DbError other("Syntax error in query near 'x' at position 3.", "SELECT x", 2);
  EXPECT_EQ(LocateInUserText(other, in), "Syntax error in query near 'x' at position 3.");
}

}  // namespace
}  // namespace appweb::services
