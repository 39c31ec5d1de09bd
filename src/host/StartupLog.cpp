// Start-up lines and the start-up error log (see StartupLog.h).
#include "host/StartupLog.h"

#include <cstdint>
#include <fstream>
#include <ostream>

namespace appweb::host {

void PrintStartupLines(std::ostream& out, int askedPort, int boundPort) {
  if (askedPort == 0) out << "Warning: Port has been assigned by system.\n";
  out << "HTTP Server is active on port: " << boundPort << "\n\n---------------------\n\n";
  out.flush();
}

std::string Utf8ToUtf16Le(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  const auto put = [&out](std::uint32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  };
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else {
      const std::size_t need = b >= 0xF0 ? (b < 0xF5 ? 4 : 0) : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
      if (need != 0 && i + need <= s.size()) {
        std::uint32_t v = b & (0xFF >> (need + 1));
        bool ok = true;
        for (std::size_t k = 1; k < need; ++k) {
          const auto c = static_cast<unsigned char>(s[i + k]);
          ok = ok && (c & 0xC0) == 0x80;
          v = (v << 6) | (c & 0x3F);
        }
        const std::uint32_t least = need == 2 ? 0x80 : need == 3 ? 0x800 : 0x10000;
        if (ok && v >= least && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
          cp = v;
          len = need;
        }
      }
    }
    if (cp >= 0x10000) {
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
    i += len;
  }
  return out;
}

std::string ErrorLogLine(std::string_view message, std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(stamp) + " Error: " + std::string(message) + "\r\n";
}

void ReportStartupError(std::ostream& err, const std::string& logPath, std::string_view message) {
  err << "Error: " << message << std::endl;
  std::ofstream log(logPath, std::ios::binary | std::ios::app);
  log << Utf8ToUtf16Le(ErrorLogLine(message, std::time(nullptr)));
  log.flush();
  if (!log) err << "Error: cannot append to the log file " << logPath << std::endl;
}

}  // namespace appweb::host
