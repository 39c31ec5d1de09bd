// The IW_MyApp cookie: which id a Cookie header names, and the ids we hand out.
#include "host/SessionCookie.h"

#include <gtest/gtest.h>

#include <set>

namespace appweb::host {
namespace {

// Per the cases, the name must match exactly, case included. Blanks around the name and value are
// dropped, as are surrounding quotes, and the first IW_MyApp wins. An empty id, as in "_5" or no
// value at all, gives no session.
TEST(HostCookie, TheIdIsThePartBeforeTheFirstUnderscoreOfTheFirstIwMyAppCookie) {
  struct Case {
    const char* header;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {"IW_MyApp=abc_1", "abc"},
      {"IW_MyApp=abc_1_2", "abc"},
      {"IW_MyApp=abc", "abc"},
      {"other=1; IW_MyApp=abc_7; more=x", "abc"},
      {"  IW_MyApp = abc_7 ", "abc"},
      {"IW_MyApp=\"abc_7\"", "abc"},
      {"IW_MyApp=first_1; IW_MyApp=second_1", "first"},
      {"IW_MyApp=", std::nullopt},      // a removed cookie: no session
      {"IW_MyApp=_5", std::nullopt},
      {"iw_myapp=abc_1", std::nullopt}, // cookie names keep their case
      {"IW_MyAppX=abc_1", std::nullopt},
      {"XIW_MyApp=abc_1", std::nullopt},
      {"", std::nullopt},
      {"garbage;;;=", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(SessionIdFromCookies(c.header), c.id);
  }
}

// Thirty-two lowercase hex digits carry 128 bits.
TEST(HostCookie, IdsAre128RandomBitsInHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = NewSessionId();
    ASSERT_EQ(id.size(), 32u);
    ASSERT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(id);
  }
  // A repeated id would leave fewer than 1000 entries in the set.
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(HostCookie, SetAndRemoveTexts) {
  // The value is the id, an underscore, then the number.
  EXPECT_EQ(SetSessionCookie("abc", 3), "IW_MyApp=abc_3; Path=/; HttpOnly; SameSite=Lax");
  const std::string removal = RemoveSessionCookie();
  // rfind from position 0 tests only for a prefix, so the removal must start with an empty
  // IW_MyApp value.
  EXPECT_EQ(removal.rfind("IW_MyApp=;", 0), 0u);
  EXPECT_NE(removal.find("Max-Age=0"), std::string::npos);
  // Path=/ matches the set cookie's path, which a browser needs before it replaces that cookie.
  EXPECT_NE(removal.find("Path=/"), std::string::npos);
}

}  // namespace
}  // namespace appweb::host
