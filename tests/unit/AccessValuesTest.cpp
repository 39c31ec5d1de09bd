// The values of an Access row, decoded from bytes written here by hand as Jet stores
// them: whole numbers, Currency, Decimal, Single, dates, GUIDs and texts.
#include "db/mdb/AccessValues.h"

#include <gtest/gtest.h>

#include <string>

#include "db/DbError.h"

namespace appweb::db::mdb {
namespace {

std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

// Little-endian bytes of a 64-bit value.
std::string Le64(std::uint64_t v) {
  std::string out;
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

TEST(AccessValues, NumbersFromTheirBytes) {
  EXPECT_EQ(ReadInt(Bytes({0xFF}), 1), 255) << "Byte is unsigned";
  EXPECT_EQ(ReadInt(Bytes({0xFE, 0xFF}), 2), -2);
  EXPECT_EQ(ReadInt(Bytes({0x30, 0x28, 0x00, 0x00}), 4), 10288);
  EXPECT_EQ(ReadInt(Bytes({0x00, 0x00, 0x00, 0x80}), 4), INT32_MIN);
  EXPECT_EQ(ReadSingle(Bytes({0xCD, 0xCC, 0x4C, 0x3D})), 0.05f);
  EXPECT_EQ(ReadDouble(Le64(0x4059000000000000ULL)), 100.0);

  // Currency: ten-thousandths; the nearest double to the amount.
  EXPECT_EQ(CurrencyValue(Le64(323800)), 32.38);
  EXPECT_EQ(CurrencyValue(Le64(static_cast<std::uint64_t>(-15))), -0.0015);
  EXPECT_EQ(CurrencyValue(Le64(9223372036854775807ULL)), 922337203685477.5807);

  // A Single is stored as its shortest decimal; read back at single precision it is the
  // same single, so nothing of it is lost.
  for (float f : {0.05f, 0.15f, 1.0f / 3.0f, 3.4028235e38f, 1e-45f, -0.25f}) {
    EXPECT_EQ(static_cast<float>(SingleAsStored(f)), f);
  }
  EXPECT_EQ(SingleAsStored(0.05f), 0.05);
}

TEST(AccessValues, DecimalKeepsEveryDigitAndItsScale) {
  // A sign byte, then four little-endian 32-bit words, most significant first.
  const auto decimal = [](bool negative, std::uint32_t w0, std::uint32_t w1, std::uint32_t w2,
                          std::uint32_t w3) {
    std::string out(1, negative ? '\x80' : '\0');
    for (std::uint32_t w : {w0, w1, w2, w3}) {
      for (int i = 0; i < 4; ++i) out += static_cast<char>((w >> (8 * i)) & 0xFF);
    }
    return out;
  };
  struct Case {
    std::string bytes;
    int scale;
    const char* text;
  };
  const Case cases[] = {
      {decimal(false, 0, 0, 0, 123400), 4, "12.3400"},
      {decimal(true, 0, 0, 0, 123400), 4, "-12.3400"},
      {decimal(false, 0, 0, 0, 5), 3, "0.005"},
      {decimal(true, 0, 0, 0, 0), 2, "0.00"},  // no negative zero
      {decimal(false, 0, 0, 0, 42), 0, "42"},
      {decimal(false, 0, 0, 1, 0), 0, "4294967296"},
      // 10^28 - 1, the largest Decimal: 28 nines.
      {decimal(false, 0, 0x204FCE5E, 0x3E250261, 0x0FFFFFFF), 0, "9999999999999999999999999999"},
      {decimal(false, 0, 0x204FCE5E, 0x3E250261, 0x0FFFFFFF), 28, "0.9999999999999999999999999999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DecimalText(c.bytes, c.scale), c.text);
  }
}

TEST(AccessValues, DatesAndGuids) {
  EXPECT_EQ(DateText(35250.0), "1996-07-04 00:00:00");
  EXPECT_EQ(DateText(35250.5), "1996-07-04 12:00:00");
  EXPECT_EQ(DateText(0.0), "1899-12-30 00:00:00");
  EXPECT_EQ(DateText(-1.25), "1899-12-29 06:00:00") << "before 1900 the fraction is still the time";
  EXPECT_EQ(DateText(35250.0 + 86399.4 / 86400.0), "1996-07-04 23:59:59");
  EXPECT_EQ(DateText(1e9), "") << "outside years 100..9999";

  EXPECT_EQ(GuidText(Bytes({0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB,
                            0xCC, 0xDD, 0xEE, 0xFF})),
            "{00112233-4455-6677-8899-AABBCCDDEEFF}");
}

TEST(AccessValues, Jet4TextCompressedOrNot) {
  struct Case {
    std::string bytes;
    const char* utf8;
  };
  const Case cases[] = {
      {Bytes({'A', 0, 'b', 0}), "Ab"},
      {Bytes({0xF8, 0x00, 0xAC, 0x20}), "ø€"},
      {Bytes({0xFF, 0xFE, 'K', 0xF8, 'b'}), "Køb"},  // one byte per character
      // 00 switches to two bytes per character and back.
      {Bytes({0xFF, 0xFE, 'a', 0x00, 0xAC, 0x20, 0x00, 'b'}), "a€b"},
      {Bytes({0x3D, 0xD8, 0x00, 0xDE}), "\xF0\x9F\x98\x80"},  // a surrogate pair: U+1F600
      {Bytes({0x3D, 0xD8, 'x', 0}), "\xEF\xBF\xBDx"},         // a lone high surrogate
      {Bytes({0x00, 0xDE}), "\xEF\xBF\xBD"},                  // a lone low surrogate
      {Bytes({'A', 0, 'b'}), "A"},                            // an odd byte at the end
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Jet4Text(c.bytes), c.utf8);
  }
}

TEST(AccessValues, Jet3TextInItsCodePage) {
  Jet3Decoder windows1252("WINDOWS-1252");
  EXPECT_EQ(windows1252.Decode(Bytes({'K', 0xF8, 'b', 0x80})), "Køb€");
  EXPECT_EQ(windows1252.Decode(Bytes({'a', 0x81, 'b'})), "a\xEF\xBF\xBD" "b") << "0x81 is undefined";
  Jet3Decoder cyrillic("WINDOWS-1251");
  EXPECT_EQ(cyrillic.Decode(Bytes({0xC4, 0xE0})), "Да");
  EXPECT_THROW(Jet3Decoder("NO-SUCH-CODE-PAGE"), DbError);
}

}  // namespace
}  // namespace appweb::db::mdb
