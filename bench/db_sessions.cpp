// Benchmark: the memory an idle session costs on the database side. Makes N session
// agents on the Northwind database, each of which fills the country list as a new
// page does (so each holds an open connection, its schema and one closed query), and
// prints the growth of the process's memory per session: resident (Rss) and
// proportional (Pss, which counts a page of the shared, memory-mapped file once
// however many connections map it), once with the memory map and once without.
//
//   db_sessions [SESSIONS] [DATABASE]   (default: 10000, build/Northwind.db)
//
// Each run is a process of its own, so the two do not share freed memory.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "db/SessionAgent.h"

namespace {

struct Memory {
  long rssKiB = 0, pssKiB = 0;
};

Memory ReadMemory() {
  Memory m;
  std::ifstream in("/proc/self/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    long value = 0;
    if (std::sscanf(line.c_str(), "Rss: %ld kB", &value) == 1) m.rssKiB = value;
    if (std::sscanf(line.c_str(), "Pss: %ld kB", &value) == 1) m.pssKiB = value;
  }
  return m;
}

int Run(int sessions, const std::string& database, long long mmapBytes) {
  appweb::db::DbSettings settings;
  settings.databasePath = database;
  settings.mmapSizeBytes = mmapBytes;
  const Memory before = ReadMemory();
  std::vector<std::unique_ptr<appweb::db::TSessionAgent>> agents;
  agents.reserve(static_cast<std::size_t>(sessions));
  std::vector<std::string> countries;
  for (int i = 0; i < sessions; ++i) {
    agents.push_back(std::make_unique<appweb::db::TSessionAgent>("/", settings));
    agents.back()->FillList(
        "SELECT DISTINCT Country+'='+Country FROM Customers WHERE Country>'' ORDER BY 1",
        countries);
  }
  const Memory after = ReadMemory();
  std::printf("%8d  %-9s %12.1f %12.1f   (%zu countries)\n", sessions,
              mmapBytes > 0 ? "on" : "off",
              static_cast<double>(after.rssKiB - before.rssKiB) / sessions,
              static_cast<double>(after.pssKiB - before.pssKiB) / sessions, countries.size());
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int sessions = argc > 1 ? std::atoi(argv[1]) : 10000;
  const std::string database = argc > 2 ? argv[2] : "build/Northwind.db";
  std::printf("memory per idle session (an open connection that has filled the country list)\n");
  std::printf("%8s  %-9s %12s %12s\n", "sessions", "mmap", "Rss KiB", "Pss KiB");
  std::fflush(stdout);
  for (long long mmapBytes : {64LL << 20, 0LL}) {
    const pid_t pid = fork();
    if (pid == 0) {
      std::fflush(stdout);
      std::_Exit(Run(sessions, database, mmapBytes));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "db_sessions: the run failed\n");
      return 1;
    }
  }
  return 0;
}
