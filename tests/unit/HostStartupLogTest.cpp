// The start-up lines and the error log line, byte for byte.
#include "host/StartupLog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace appweb::host {
namespace {

// When the requested port is fixed, only the active-port line and the separator are printed. When
// the request was 0, a warning comes first, and the port the system actually assigned is printed.
TEST(HostStartupLog, StartupLines) {
  std::ostringstream fixed, chosen;
  PrintStartupLines(fixed, 8888, 8888);
  EXPECT_EQ(fixed.str(), "HTTP Server is active on port: 8888\n\n---------------------\n\n");
  PrintStartupLines(chosen, 0, 40123);
  EXPECT_EQ(chosen.str(),
            "Warning: Port has been assigned by system.\nHTTP Server is active on port: "
            "40123\n\n---------------------\n\n");
}

// Every rejected byte gets its own U+FFFD, written as FD FF. That is why the two-byte overlong
// form gives two replacements and the encoded surrogate gives three. Worked example for U+1F600:
// subtract 0x10000 to get 0xF600; the high unit is 0xD800+0x3D = 0xD83D and the low unit is
// 0xDC00+0x200 = 0xDE00, each written low byte first.
TEST(HostStartupLog, Utf16LittleEndianWithoutMark) {
  using namespace std::string_literals;
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"Ab", "A\0b\0"s},
      {"\xC3\xA9", "\xE9\0"s},                    // é
      {"\xE2\x82\xAC", "\xAC\x20"s},              // €
      {"\xF0\x9F\x98\x80", "\x3D\xD8\x00\xDE"s},  // 😀 as a surrogate pair
      {"\xFF", "\xFD\xFF"s},                      // not UTF-8: U+FFFD
      {"\xC3", "\xFD\xFF"s},                      // cut short
      {"\xC0\xAF", "\xFD\xFF\xFD\xFF"s},          // overlong
      {"\xED\xA0\x80", "\xFD\xFF\xFD\xFF\xFD\xFF"s},  // a surrogate written in UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToUtf16Le(c.in), c.out) << c.in;
}

TEST(HostStartupLog, ErrorIsShownAndAppendedToTheLog) {
  // Only the text after the 19-character prefix is checked exactly; for the prefix, just its
  // length is checked.
  const std::string line = ErrorLogLine("port in use", 0);
  EXPECT_EQ(line.size(), 19 + std::string(" Error: port in use\r\n").size());
  EXPECT_EQ(line.substr(19), " Error: port in use\r\n");

  // The process id keeps parallel runs apart. Removing the file first ensures the log holds only
  // the two lines appended below.
  const auto path = std::filesystem::temp_directory_path() /
                    ("appweb-log-" + std::to_string(::getpid()) + ".log");
  std::filesystem::remove(path);
  std::ostringstream console;
  ReportStartupError(console, path, "first");
  ReportStartupError(console, path, "second");
  EXPECT_EQ(console.str(), "Error: first\nError: second\n");
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  // An even byte count with every odd byte zero shows the file is little-endian UTF-16 holding
  // only ASCII. The loop keeps the low bytes.
  ASSERT_EQ(bytes.size() % 2, 0u);
  std::string ascii;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    ASSERT_EQ(bytes[i + 1], '\0');
    ascii += bytes[i];
  }
  EXPECT_NE(bytes.substr(0, 2), std::string("\xFF\xFE")) << "no byte-order mark";
  // The first line takes 19+15 = 34 characters, so the second message begins at 34+19.
  EXPECT_EQ(ascii.substr(19, 15), " Error: first\r\n");
  EXPECT_EQ(ascii.substr(34 + 19), " Error: second\r\n");
}

}  // namespace
}  // namespace appweb::host
