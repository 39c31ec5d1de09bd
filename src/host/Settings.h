// The server's settings: one table of every setting with its unit in its name, its
// default, its range and its help text. The values come, from weakest to strongest,
// from the defaults, port.ini beside the executable (the port only), the environment
// (APPWEB_<NAME>) and the command line (--name value or --name=value). --help prints
// the table.
//
// Threads: read once at start-up, on the main thread; read-only afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/Connection.h"

namespace appweb::host {

struct HostSettings {
  int port = 8888;                     // TCP port on 0.0.0.0; 0 lets the system choose
  int sslPort = 0;                     // from port.ini; HTTPS is not served yet
  std::string db;                      // database file or server; "" = Northwind.mdb or .db beside the binary
  std::string accessCacheFolder;       // cache of an Access file; "" = beside it, or the user's
  std::string jet3CodePage = "WINDOWS-1252";  // code page of Jet 3 texts
  int importTimeLimitSeconds = 600;    // an import of an Access file running longer is stopped
  std::string wwwroot;                 // content folder; "" = wwwroot beside the binary
  int sessionTimeoutSeconds = 600;     // a live session ends after this long without access
  int newSessionTimeoutSeconds = 60;   // ... and a session before its second request
  int sweepIntervalSeconds = 60;       // how often expired sessions are freed
  int maxSessions = 10000;             // sessions held at once
  int maxNewSessions = 2000;           // of these, before their second request; oldest dropped
  int maxSessionsPerAddress = 1000;    // of one client address; its least recently used ends
  std::string trustedProxies;          // balancers whose reported client address is believed
  // The database layer's own defaults: a statement running longer is stopped; page
  // cache per connection in KiB; memory-mapped reads of the file; largest value.
  int queryTimeLimitMs = db::DbSettings().queryTimeLimitMs;
  int cacheSizeKilobytes = db::DbSettings().cacheSizeKiB;
  std::int64_t mmapSizeBytes = db::DbSettings().mmapSizeBytes;
  int maxValueBytes = db::DbSettings().maxValueBytes;
  std::int64_t queryTempLimitBytes = db::DbSettings().queryTempLimitBytes;
  int maxAdhocStatements = 8;          // ad-hoc selects running at once (< workerThreads)
  int maxAdhocStatementsPerAddress = 4;  // ... of one client address; 0: no bound
  int adhocQueueWaitMs = 10000;        // how long one waits for its turn before a 503
  std::int64_t maxReplyBytes = 64LL << 20;              // the largest reply body
  std::int64_t maxUnsentBytesPerAddress = 128LL << 20;  // replies made, not yet written
  std::int64_t maxUnsentBytes = 512LL << 20;            // ... of all addresses together
  // Memory of the process-wide result cache (counts, row counts, small results).
  std::int64_t resultCacheBytes = 64LL << 20;
  // A database server: its connections (0: as many as there are workers), the wait
  // for a free one, and the time opening one may take.
  int maxServerConnections = 0;
  int serverConnectionWaitMs = db::DbSettings().serverConnectionWaitMs;
  int serverConnectTimeoutSeconds = db::DbSettings().serverConnectTimeoutSeconds;
  int readTimeoutSeconds = 30;         // to receive one whole request
  int idleTimeoutSeconds = 15;         // a kept-alive connection waiting for its next request
  int writeTimeoutSeconds = 30;        // to send one whole reply (a streamed one: each piece)
  int writeBufferBytes = 1 << 20;      // a streamed reply's bytes waiting on one connection
  int headerLimitBytes = 32768;        // request line and headers; larger gives 431
  int bodyLimitBytes = 1 << 20;        // request body; larger gives 413
  int maxConnections = 10000;          // open connections; more are answered 503
  int lingerMs = 2000;                 // after an error reply, reading what the client sends
  int maxLingeringConnections = 1024;  // connections lingering at once; more close at once
  int workerThreads = 16;              // threads that run session work
  int ioThreads = 0;                   // threads that read and write; 0 = one per core
  int shutdownGraceSeconds = 3;        // how long SIGTERM waits for running requests

  // What the database layer needs of these.
  db::DbSettings DbSettings() const;
};

// A bad command line, environment value or port.ini: the message says what and where.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the command line asked for beside the settings.
struct CommandLine {
  bool help = false;
  bool version = false;
};

// Reads port.ini's text (section PORTS, keys Port and SSLPort, names without regard to
// letter case; a missing key gives 0). Text that is no integer gives 0, as a missing
// key does. Throws SettingsError for a number outside 0..65535. Accepts UTF-8 with or
// without a byte-order mark and UTF-16LE with one, as Windows editors write it.
struct PortIni {
  int port = 0;
  int sslPort = 0;
};
PortIni ParsePortIni(std::string_view text);

// Fills settings from port.ini (when portIniText has a value), the environment
// (getenv-like lookup) and the command line (argv without the program name). Throws
// SettingsError for an unknown option, a missing or bad value, or a value out of range.
using EnvLookup = std::function<const char*(const char*)>;
CommandLine LoadSettings(HostSettings& settings, const std::vector<std::string>& args,
                         EnvLookup env, const std::optional<std::string>& portIniText);

// Prints the usage and the table of settings (name, option, environment, default, help).
void PrintHelp(std::ostream& out);

}  // namespace appweb::host
