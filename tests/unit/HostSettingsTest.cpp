// The settings table: where values come from, which wins, and port.ini's reading.
#include "host/Settings.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace appweb::host {
namespace {

// Builds a fake environment lookup from a fixed map. The lambda captures the map by value, so each
// returned c_str pointer stays valid for as long as the lookup lives. A name that is not in the
// map gives nullptr, the same answer getenv gives for an unset variable.
EnvLookup EnvOf(const std::map<std::string, std::string>& vars) {
  return [vars](const char* name) -> const char* {
    const auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
}

// In each case a port of 0 means the file gave no value for that key. Ports that are out of range
// are checked after the table, because they throw instead of yielding a value.
TEST(HostSettings, PortIniIsReadLikeTheWindowsServerReadsIt) {
  struct Case {
    std::string text;
    int port, sslPort;
  };
  // The last case holds the same kind of text as UTF-16 little-endian with its byte-order mark.
  // Its length of 34 is passed explicitly, because the embedded zero bytes would otherwise end the
  // literal at its first \0.
  const Case cases[] = {
      {"[PORTS]\nPort=9000\n", 9000, 0},
      {"[PORTS]\r\nPort=9000\r\nSSLPort=443\r\n", 9000, 443},
      {"[ports]\nport = 9001\nsslport=0\n", 9001, 0},      // names in any case, blanks
      {"[PORTS]\nSSLPort=8443\n", 0, 8443},                // no Port key: 0
      {"", 0, 0},                                          // empty file
      {"[OTHER]\nPort=9000\n[PORTS]\n", 0, 0},             // key of another section
      {"[PORTS]\nPort=abc\n", 0, 0},                       // not a number: the default
      {"; comment\n[PORTS]\n# note\nPort=7000\n", 7000, 0},
      {"\xEF\xBB\xBF[PORTS]\nPort=7001\n", 7001, 0},       // UTF-8 byte-order mark
      {std::string("\xFF\xFE[\0P\0O\0R\0T\0S\0]\0\n\0P\0o\0r\0t\0=\0\x39\0\x30\0\n\0", 34), 90, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const PortIni ini = ParsePortIni(c.text);
    EXPECT_EQ(ini.port, c.port);
    EXPECT_EQ(ini.sslPort, c.sslPort);
  }
  // A number outside 0..65535 throws SettingsError. A key that is not a number, such as "abc"
  // above, quietly yields the default instead.
  EXPECT_THROW(ParsePortIni("[PORTS]\nPort=70000\n"), SettingsError);
  EXPECT_THROW(ParsePortIni("[PORTS]\nPort=-1\n"), SettingsError);
}

TEST(HostSettings, CommandLineWinsOverEnvironmentOverPortIniOverDefault) {
  HostSettings s;
  // With no arguments, no variables and no port.ini (nullopt), every value comes from the built-in
  // defaults.
  LoadSettings(s, {}, EnvOf({}), std::nullopt);
  EXPECT_EQ(s.port, 8888);
  EXPECT_EQ(s.sessionTimeoutSeconds, 600);
  EXPECT_EQ(s.newSessionTimeoutSeconds, 60);
  EXPECT_EQ(s.sweepIntervalSeconds, 60);

  // Each scenario starts from a fresh HostSettings, so a value set by an earlier load cannot
  // decide a later check.
  s = HostSettings();
  LoadSettings(s, {}, EnvOf({}), std::string("[PORTS]\nSSLPort=1\n"));
  // A port.ini that exists but has no Port key still overrides the default of 8888, giving 0.
  EXPECT_EQ(s.port, 0) << "a port.ini without Port lets the system choose";
  EXPECT_EQ(s.sslPort, 1);

  s = HostSettings();
  LoadSettings(s, {}, EnvOf({{"APPWEB_PORT", "9100"}}), std::string("[PORTS]\nPort=9000\n"));
  EXPECT_EQ(s.port, 9100);

  s = HostSettings();
  // "--port 0" beats both APPWEB_PORT and port.ini. Options are accepted both as "--name value"
  // and as "--name=value". A variable with no matching option, here the query time limit, still
  // applies and flows into DbSettings() together with the database path.
  LoadSettings(s, {"--port", "0", "--db=/tmp/x.db", "--session-timeout-seconds", "5"},
               EnvOf({{"APPWEB_PORT", "9100"}, {"APPWEB_SESSION_TIMEOUT_SECONDS", "7"},
                      {"APPWEB_QUERY_TIME_LIMIT_MS", "250"}}),
               std::string("[PORTS]\nPort=9000\n"));
  EXPECT_EQ(s.port, 0);
  EXPECT_EQ(s.db, "/tmp/x.db");
  EXPECT_EQ(s.sessionTimeoutSeconds, 5);
  EXPECT_EQ(s.queryTimeLimitMs, 250);
  EXPECT_EQ(s.DbSettings().queryTimeLimitMs, 250);
  EXPECT_EQ(s.DbSettings().databasePath, "/tmp/x.db");
}

TEST(HostSettings, BadInputIsRefusedWithAMessage) {
  // The bad inputs are a port out of range, trailing junk, a missing value, an unknown option, a
  // zero thread count, an empty value after "=" and a fraction where a whole number is needed.
  const std::vector<std::vector<std::string>> bad = {
      {"--port", "65536"}, {"--port", "-1"},  {"--port", "12x"},   {"--port"},
      {"--nonsense", "1"}, {"--worker-threads", "0"}, {"--port="}, {"--read-timeout-seconds", "1.5"},
  };
  for (const auto& args : bad) {
    HostSettings s;
    // Each entry has at least one element, so args[0] is always present; the second word is added
    // only when one exists.
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    EXPECT_THROW(LoadSettings(s, args, EnvOf({}), std::nullopt), SettingsError);
  }
  HostSettings s;
  // Environment values are validated just as strictly as options.
  EXPECT_THROW(LoadSettings(s, {}, EnvOf({{"APPWEB_MAX_CONNECTIONS", "many"}}), std::nullopt),
               SettingsError);
  // "--help" does not throw; it returns a result whose help flag is set.
  EXPECT_TRUE(LoadSettings(s, {"--help"}, EnvOf({}), std::nullopt).help);
}

TEST(HostSettings, HelpListsEverySettingWithOptionAndVariable) {
  std::ostringstream out;
  PrintHelp(out);
  for (const char* text : {"--port N", "--db PATH", "APPWEB_PORT", "--session-timeout-seconds",
                           "APPWEB_SWEEP_INTERVAL_SECONDS", "--header-limit-bytes", "--body-limit-bytes",
                           "--max-connections", "--worker-threads", "--io-threads",
                           "--shutdown-grace-seconds", "--query-time-limit-ms", "--wwwroot PATH"}) {
    // Each expected text only needs to appear somewhere in the help output as a substring.
    EXPECT_NE(out.str().find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace appweb::host
