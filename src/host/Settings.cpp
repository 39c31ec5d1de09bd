// The settings table and the three places values come from (see Settings.h).
#include "host/Settings.h"

#include <charconv>
#include <iomanip>
#include <ostream>
#include <variant>

#include "common/Text.h"
#include "host/ClientAddress.h"

namespace appweb::host {

namespace {

using IntMember = int HostSettings::*;
using Int64Member = std::int64_t HostSettings::*;
using TextMember = std::string HostSettings::*;

struct Setting {
  const char* name;  // also the option (--kebab-case) and the variable (APPWEB_SNAKE_CASE)
  std::variant<IntMember, Int64Member, TextMember> member;
  std::int64_t min;  // range of a number; unused for a text
  std::int64_t max;
  const char* help;
};

constexpr std::int64_t kIntMax = 2147483647;

// Every setting, in the order --help prints them.
const Setting kSettings[] = {
    {"port", &HostSettings::port, 0, 65535,
     "TCP port on all IPv4 interfaces; 0 lets the system choose. port.ini beside the "
     "executable ([PORTS] Port=) overrides the default; this option overrides port.ini."},
    {"db", &HostSettings::db, 0, 0,
     "Database file: an SQLite file, or an Access file (.mdb, .accdb) read through a cache "
     "imported from it; or a PostgreSQL server as a connection URI (postgresql://user@host:"
     "port/dbname) or key=value text. Empty: Northwind.mdb beside the executable when there "
     "is one, else Northwind.db beside it."},
    {"accessCacheFolder", &HostSettings::accessCacheFolder, 0, 0,
     "Folder of the SQLite cache of an Access file. Empty: beside the Access file when "
     "that folder and the file are writable, else $XDG_CACHE_HOME/appweb (~/.cache/appweb)."},
    {"jet3CodePage", &HostSettings::jet3CodePage, 0, 0,
     "Code page of the texts in a Jet 3 (Access 97) file, as iconv names it."},
    {"importTimeLimitSeconds", &HostSettings::importTimeLimitSeconds, 1, 86400,
     "An import of an Access file running longer is stopped, and the file is not served."},
    {"wwwroot", &HostSettings::wwwroot, 0, 0,
     "Content folder served as static files. Empty: wwwroot beside the executable."},
    {"sessionTimeoutSeconds", &HostSettings::sessionTimeoutSeconds, 1, kIntMax,
     "A session ends after this long without a request."},
    {"newSessionTimeoutSeconds", &HostSettings::newSessionTimeoutSeconds, 1, kIntMax,
     "A new session ends after this long unless its second request comes."},
    {"sweepIntervalSeconds", &HostSettings::sweepIntervalSeconds, 1, 86400,
     "How often sessions past their time-out are freed."},
    {"maxSessions", &HostSettings::maxSessions, 1, kIntMax,
     "Sessions held at once. When the table is full, the least recently used session of "
     "the client address holding the most is ended; when every session is busy, a new "
     "one gets 503."},
    {"maxNewSessions", &HostSettings::maxNewSessions, 1, kIntMax,
     "Sessions that have not made their second request, held at once; past it the oldest "
     "of them is dropped, so a flood of requests without a cookie cannot lock browsers "
     "out."},
    {"maxSessionsPerAddress", &HostSettings::maxSessionsPerAddress, 1, kIntMax,
     "Sessions of one client address at once; past it the address's least recently used "
     "session is ended."},
    {"trustedProxies", &HostSettings::trustedProxies, 0, 0,
     "IP addresses of balancers in front, separated by commas: a connection from one of "
     "them has the client address it reports (PROXY protocol v2, else the last "
     "X-Forwarded-For hop). Empty: the peer's address is the client's."},
    {"queryTimeLimitMs", &HostSettings::queryTimeLimitMs, 1, kIntMax,
     "A database statement running longer is stopped with an error."},
    {"cacheSizeKilobytes", &HostSettings::cacheSizeKilobytes, 0, 1 << 20,
     "SQLite page cache of each session's connection, in KiB (1024 bytes)."},
    {"mmapSizeBytes", &HostSettings::mmapSizeBytes, 0, 1LL << 40,
     "Memory-mapped reads of the database file (0: none)."},
    {"maxValueBytes", &HostSettings::maxValueBytes, 1024, kIntMax,
     "The largest text or blob one statement may make or read."},
    {"queryTempLimitBytes", &HostSettings::queryTempLimitBytes, 1 << 20, 1LL << 50,
     "Temporary disk (sorting, grouping) one session's statements may hold at once; a "
     "statement that needs more is stopped. On a PostgreSQL server, set it as the role's "
     "temp_file_limit (a superuser's setting)."},
    {"maxAdhocStatements", &HostSettings::maxAdhocStatements, 1, 1023,
     "Ad-hoc selects (/rest/sqlselect) running at once; at most workerThreads - 1, so "
     "the page and the customer search always find a worker."},
    {"maxAdhocStatementsPerAddress", &HostSettings::maxAdhocStatementsPerAddress, 0, 1023,
     "Ad-hoc selects of one client address running at once; 0: no bound."},
    {"adhocQueueWaitMs", &HostSettings::adhocQueueWaitMs, 0, 3600000,
     "How long an ad-hoc select waits for its turn past those bounds before it gets 503."},
    {"maxReplyBytes", &HostSettings::maxReplyBytes, 1 << 16, 1LL << 40,
     "The largest reply body; a page that would be larger fails with a message saying so "
     "(ask for fewer rows per page)."},
    {"maxUnsentBytesPerAddress", &HostSettings::maxUnsentBytesPerAddress, 1 << 16, 1LL << 40,
     "Reply bytes made for one client address and not yet written; past it, its next "
     "ad-hoc select waits (and gets 503 after adhocQueueWaitMs)."},
    {"maxUnsentBytes", &HostSettings::maxUnsentBytes, 1 << 16, 1LL << 40,
     "The same for all addresses together; past it, only addresses holding unsent bytes "
     "wait."},
    {"resultCacheBytes", &HostSettings::resultCacheBytes, 0, 1LL << 40,
     "Memory of the result cache that all sessions share (row counts, small results, "
     "the kinds of values of big ones, and in a sixteenth of it the pages' replies); "
     "least recently used out first; 0: off."},
    {"maxServerConnections", &HostSettings::maxServerConnections, 0, 1 << 16,
     "Connections to a database server at once, shared by all sessions; at least "
     "workerThreads. 0: as many as workerThreads."},
    {"serverConnectionWaitMs", &HostSettings::serverConnectionWaitMs, 0, kIntMax,
     "How long a request waits for a free server connection before it gets 503."},
    {"serverConnectTimeoutSeconds", &HostSettings::serverConnectTimeoutSeconds, 1, 3600,
     "How long opening one connection to a database server may take."},
    {"readTimeoutSeconds", &HostSettings::readTimeoutSeconds, 1, 3600,
     "Time to receive one whole request; a slower client is disconnected."},
    {"idleTimeoutSeconds", &HostSettings::idleTimeoutSeconds, 1, 3600,
     "A kept-alive connection waiting this long for its next request is closed."},
    {"writeTimeoutSeconds", &HostSettings::writeTimeoutSeconds, 1, 3600,
     "Time to send one whole reply (of a streamed reply, such as an export: each piece); "
     "a slower client is disconnected."},
    {"writeBufferBytes", &HostSettings::writeBufferBytes, 4096, 1 << 30,
     "Bytes of a streamed reply (an export) waiting to be sent on one connection; past "
     "this the query making them waits until the client has read them."},
    {"headerLimitBytes", &HostSettings::headerLimitBytes, 1024, 1 << 24,
     "Request line and headers; a larger request gets 431."},
    {"bodyLimitBytes", &HostSettings::bodyLimitBytes, 0, 1 << 30,
     "Request body; a larger request gets 413."},
    {"maxConnections", &HostSettings::maxConnections, 1, 1 << 20,
     "Open connections at once; one more is answered 503 and closed. Connections "
     "lingering after an error reply do not count."},
    {"lingerMs", &HostSettings::lingerMs, 0, 60000,
     "After an error reply, how long the server reads what the client still sends before "
     "it closes (so that the client sees the reply); a fixed deadline."},
    {"maxLingeringConnections", &HostSettings::maxLingeringConnections, 0, 1 << 20,
     "Connections lingering after an error reply at once; past it the reply is sent and "
     "the connection closed at once."},
    {"workerThreads", &HostSettings::workerThreads, 1, 1024,
     "Threads running session work (pages, services); requests of one session run "
     "one at a time."},
    {"ioThreads", &HostSettings::ioThreads, 0, 1024,
     "Threads reading and writing connections and serving static files; 0: one per core."},
    {"shutdownGraceSeconds", &HostSettings::shutdownGraceSeconds, 0, 3600,
     "On SIGINT/SIGTERM, how long running requests may take to finish."},
};

// A camelCase setting name as words: prefix, then the name with separator before each
// capital and every letter in one case (letterCase).
std::string SpelledOut(std::string_view prefix, std::string_view name, char separator,
                       char (*letterCase)(char)) {
  std::string out(prefix);
  for (char c : name) {
    if (c != common::LowerAscii(c)) out += separator;
    out += letterCase(c);
  }
  return out;
}

// "--query-time-limit-ms"
std::string OptionName(std::string_view name) {
  return SpelledOut("--", name, '-', common::LowerAscii);
}

// "APPWEB_QUERY_TIME_LIMIT_MS"
std::string EnvName(std::string_view name) {
  return SpelledOut("APPWEB_", name, '_', common::UpperAscii);
}

std::string DefaultText(const Setting& s) {
  const HostSettings defaults;
  if (auto* m = std::get_if<IntMember>(&s.member)) return std::to_string(defaults.**m);
  if (auto* m = std::get_if<Int64Member>(&s.member)) return std::to_string(defaults.**m);
  const std::string& text = defaults.*std::get<TextMember>(s.member);
  return text.empty() ? "\"\"" : text;
}

// A whole decimal integer, optional sign, nothing else.
std::optional<std::int64_t> ParseInteger(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void Assign(HostSettings& settings, const Setting& s, const std::string& value,
            const std::string& where) {
  if (auto* m = std::get_if<TextMember>(&s.member)) {
    settings.**m = value;
    return;
  }
  const auto number = ParseInteger(value);
  if (!number || *number < s.min || *number > s.max) {
    throw SettingsError(where + ": \"" + value + "\" is not a whole number from " +
                        std::to_string(s.min) + " to " + std::to_string(s.max));
  }
  if (auto* m = std::get_if<IntMember>(&s.member)) {
    settings.**m = static_cast<int>(*number);
  } else {
    settings.*std::get<Int64Member>(s.member) = *number;
  }
}

// port.ini as Windows editors save it: UTF-16LE with a byte-order mark becomes its
// ASCII text (a port file holds nothing else); a UTF-8 mark is dropped.
std::string IniText(std::string_view raw) {
  if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF &&
      static_cast<unsigned char>(raw[1]) == 0xFE) {
    std::string out;
    for (std::size_t i = 2; i + 1 < raw.size(); i += 2) {
      out += raw[i + 1] == 0 ? raw[i] : '?';
    }
    return out;
  }
  if (raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);
  return std::string(raw);
}

}  // namespace

db::DbSettings HostSettings::DbSettings() const {
  db::DbSettings out;
  out.databasePath = db;
  out.queryTimeLimitMs = queryTimeLimitMs;
  out.cacheSizeKiB = cacheSizeKilobytes;
  out.mmapSizeBytes = mmapSizeBytes;
  out.maxValueBytes = maxValueBytes;
  out.queryTempLimitBytes = queryTempLimitBytes;
  out.maxPageBytes = maxReplyBytes;
  out.maxServerConnections = maxServerConnections > 0 ? maxServerConnections : workerThreads;
  out.serverConnectionWaitMs = serverConnectionWaitMs;
  out.serverConnectTimeoutSeconds = serverConnectTimeoutSeconds;
  return out;
}

PortIni ParsePortIni(std::string_view raw) {
  const std::string text = IniText(raw);
  PortIni out;
  bool inPorts = false;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t eol = rest.find('\n');
    std::string_view line = common::TrimWhitespace(rest.substr(0, eol));
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      inPorts = close != std::string_view::npos &&
                common::EqualsNoCase(common::TrimWhitespace(line.substr(1, close - 1)), "PORTS");
      continue;
    }
    const std::size_t eq = line.find('=');
    if (!inPorts || eq == std::string_view::npos) continue;
    const std::string_view key = common::TrimWhitespace(line.substr(0, eq));
    int* target = common::EqualsNoCase(key, "Port")      ? &out.port
                  : common::EqualsNoCase(key, "SSLPort") ? &out.sslPort
                                                         : nullptr;
    if (target == nullptr) continue;
    const std::string value(common::TrimWhitespace(line.substr(eq + 1)));
    const auto number = ParseInteger(value);
    if (!number) {
      *target = 0;  // not a number: the default, like a missing key
    } else if (*number < 0 || *number > 65535) {
      throw SettingsError("port.ini: " + std::string(key) + "=" + value +
                          " is not a port number (0 to 65535)");
    } else {
      *target = static_cast<int>(*number);
    }
  }
  return out;
}

CommandLine LoadSettings(HostSettings& settings, const std::vector<std::string>& args,
                         EnvLookup env, const std::optional<std::string>& portIniText) {
  if (portIniText) {
    const PortIni ini = ParsePortIni(*portIniText);
    settings.port = ini.port;
    settings.sslPort = ini.sslPort;
  }
  for (const Setting& s : kSettings) {
    const std::string var = EnvName(s.name);
    if (const char* value = env(var.c_str()); value != nullptr && *value != '\0') {
      Assign(settings, s, value, "environment " + var);
    }
  }
  CommandLine out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      out.help = true;
      continue;
    }
    if (arg == "--version") {
      out.version = true;
      continue;
    }
    const std::size_t eq = arg.find('=');
    const std::string option = arg.substr(0, eq);
    const Setting* found = nullptr;
    for (const Setting& s : kSettings) {
      if (OptionName(s.name) == option) found = &s;
    }
    if (found == nullptr) throw SettingsError("unknown option " + option + " (see --help)");
    std::string value;
    if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      throw SettingsError("option " + option + " needs a value");
    }
    Assign(settings, *found, value, "option " + option);
  }
  try {
    ClientAddresses check(settings.trustedProxies);
  } catch (const std::invalid_argument& e) {
    throw SettingsError(std::string("trustedProxies: ") + e.what());
  }
  // Every worker may be running a query at once: fewer server connections than that
  // would only make workers wait for each other.
  if (settings.maxServerConnections > 0 && settings.maxServerConnections < settings.workerThreads) {
    throw SettingsError("maxServerConnections (" + std::to_string(settings.maxServerConnections) +
                        ") must be at least workerThreads (" +
                        std::to_string(settings.workerThreads) + "), or 0");
  }
  return out;
}

namespace {

// What --help shows for a setting's value: a number, or what the text names.
std::string_view ValueName(const Setting& s) {
  if (!std::holds_alternative<TextMember>(s.member)) return "N";
  const std::string_view name = s.name;
  if (name == "trustedProxies") return "ADDRESSES";
  if (name == "jet3CodePage") return "CODEPAGE";
  return "PATH";
}

}  // namespace

void PrintHelp(std::ostream& out) {
  out << "Usage: appweb [--setting value ...]\n\n"
         "Serves the application on HTTP. Every setting can be given as an option or as an\n"
         "environment variable; an option wins over the environment, which wins over\n"
         "port.ini beside the executable (for the port), which wins over the default.\n\n";
  for (const Setting& s : kSettings) {
    out << "  " << OptionName(s.name)
        << " " << ValueName(s) << "   (" << s.name << ", " << EnvName(s.name) << ", default " << DefaultText(s)
        << ")\n";
    // The help text, wrapped at 80 columns under the option.
    std::string line = "     ";
    std::string_view words = s.help;
    while (!words.empty()) {
      const std::size_t blank = words.find(' ');
      const std::string_view word = words.substr(0, blank);
      words = blank == std::string_view::npos ? std::string_view() : words.substr(blank + 1);
      if (line.size() + 1 + word.size() > 80) {
        out << line << "\n";
        line = "     ";
      }
      line.append(" ").append(word);
    }
    out << line << "\n";
  }
  out << "\n  --help      this text\n  --version   the version\n";
}

}  // namespace appweb::host
