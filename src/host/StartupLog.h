// What the process tells its operator: the start-up lines on the console, and start-up
// errors both on the console and appended to the log file beside the executable
// (named after it with ".log"; UTF-16LE text without a byte-order mark, one line
// "<date time> Error: <message>" ending in CR LF), where Windows tools of the old
// server read them.
//
// Threads: main thread only.
#pragma once

#include <ctime>
#include <iosfwd>
#include <string>
#include <string_view>

namespace appweb::host {

// "HTTP Server is active on port: <port>", "", "---------------------", "", preceded by
// "Warning: Port has been assigned by system." when the port asked for was 0.
void PrintStartupLines(std::ostream& out, int askedPort, int boundPort);

// UTF-8 to UTF-16LE bytes; a byte that is not valid UTF-8 becomes U+FFFD.
std::string Utf8ToUtf16Le(std::string_view utf8);

// The log line's text: "<yyyy-mm-dd hh:nn:ss> Error: <message>\r\n" (local time).
std::string ErrorLogLine(std::string_view message, std::time_t when);

// Writes "Error: <message>" to err and appends the line to logPath. A log file that
// cannot be written is reported on err as well; nothing throws.
void ReportStartupError(std::ostream& err, const std::string& logPath, std::string_view message);

}  // namespace appweb::host
