// Values of an Access (Jet) row, decoded from the bytes the file stores, never through
// a text form: whole numbers, Currency as its scaled 64-bit integer, Decimal with its
// scale, dates from Jet's day serial, GUIDs, and texts (Jet 4's UCS-2 with its optional
// one-byte compression, Jet 3's code page). The reader (AccessReader.h) finds the bytes;
// these functions only decode them, so they can be tested on bytes written by hand.
//
// Threads: pure functions, safe from any thread, except Jet3Decoder (one per thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace appweb::db::mdb {

// Little-endian reads of a value's bytes; the caller passes at least as many bytes.
std::int64_t ReadInt(std::string_view bytes, int size);  // signed, size 1 (unsigned), 2, 4 or 8
float ReadSingle(std::string_view bytes);
double ReadDouble(std::string_view bytes);

// A Single as the database stores it: the shortest decimal that reads back as the same
// single (0.05, not 0.0500000007450581), as the bundled database holds Access's
// singles. A column declared SINGLE is read at single precision, so every reader still
// sees the exact single widened to a double; and expressions over it compute as they
// do on the bundled database.
double SingleAsStored(float value);

// Currency: a 64-bit integer of ten-thousandths. The nearest double to the amount (a
// division of two exact values, so 32.38 reads as the double of "32.38").
double CurrencyValue(std::string_view bytes8);

// Decimal (Jet 4's NUMERIC): a sign byte (0x80 negative) and a 128-bit unsigned integer
// stored as four little-endian 32-bit words, most significant first, scaled by
// 10^scale (0..28). The exact decimal text, e.g. "-12.3400" for scale 4.
std::string DecimalText(std::string_view bytes17, int scale);

// A date: Jet's serial (days since 30 Dec 1899, time as the fraction) as the stored text
// 'yyyy-mm-dd hh:nn:ss', rounded to the second. Empty when it lies outside years
// 100..9999.
std::string DateText(double serial);

// A Replication ID: 16 bytes as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", the first three
// groups little-endian, as Access shows it.
std::string GuidText(std::string_view bytes16);

// Jet 4 text: UCS-2 little-endian, or, after the marker FF FE, runs of one byte per
// character (the high byte 0) switched to and from two bytes per character by a 00 byte.
// Written as UTF-8; a lone surrogate becomes U+FFFD.
std::string Jet4Text(std::string_view bytes);

// Jet 3 text: one byte per character in a code page (Windows-1252 unless a setting
// names another). Throws DbError when the code page is unknown to the system's iconv.
class Jet3Decoder {
 public:
  explicit Jet3Decoder(const std::string& charset);
  ~Jet3Decoder();
  Jet3Decoder(const Jet3Decoder&) = delete;
  Jet3Decoder& operator=(const Jet3Decoder&) = delete;

  // The bytes as UTF-8; a byte the code page does not define becomes U+FFFD.
  std::string Decode(std::string_view bytes);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace appweb::db::mdb
