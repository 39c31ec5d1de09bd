// Benchmark: the last page of 20 rows of a large table through the session agent,
// beside the sqlite3 command-line shell asking the same page, in one run.
//
//   db_lastpage [ROWS...]      (default: 100000 1000000)
//
// For each table size it makes a table of that many rows in a scratch file, then runs
// each side in a process of its own, three times, and prints the best time and the
// peak resident memory (the child's ru_maxrss) of each, with their ratio. Our side
// asks as a data service does (the count, then the page, with the result cache of a
// freshly started server), so its memory should not grow with the table. The shell is
// given the same file, read-only, and asks what a user of it would for one page: the
// page with LIMIT/OFFSET and the count, in one process.
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/SessionAgent.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPageSize = 20;
constexpr int kRuns = 3;

// The data query and its count, as the ad-hoc select writes them.
struct Select {
  const char* data;
  const char* count;
};
const Select kSelects[] = {
    {"SELECT * FROM Big ORDER BY 1", "SELECT COUNT(*) AS TotalCount FROM Big"},
    {"SELECT ID, Name, Amount FROM Big WHERE Amount > 10 ORDER BY 1",
     "SELECT COUNT(*) AS TotalCount FROM Big WHERE Amount > 10"},
};

void MakeTable(const std::string& file, long rows) {
  std::filesystem::remove(file);
  sqlite3* raw = nullptr;
  sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, &sqlite3_close);
  const std::string sql =
      "PRAGMA journal_mode=OFF; BEGIN;"
      "CREATE TABLE Big (ID INTEGER PRIMARY KEY, Name VARCHAR(40) COLLATE NOCASE, "
      "Amount CURRENCY, Created DATETIME, Note LONGTEXT);"
      "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
      std::to_string(rows) +
      ") INSERT INTO Big SELECT n, 'Customer number ' || n, (n % 1000) / 4.0, "
      "date('2000-01-01', '+' || (n % 9000) || ' days') || ' 00:00:00', "
      "'A note of some length for row ' || n || ' that the grid never shows' FROM c;"
      "COMMIT;";
  char* message = nullptr;
  if (sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string text = message != nullptr ? message : "error";
    sqlite3_free(message);
    throw std::runtime_error("cannot make the table: " + text);
  }
}

// The peak resident memory of this process since it started (VmHWM), which unlike
// ru_maxrss does not carry the peak of the process that spawned it.
long PeakKiBOfThisProcess() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  char line[256];
  long kib = 0;
  while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  }
  if (f != nullptr) std::fclose(f);
  return kib;
}

// The child for our side: the last page through the agent, counted first as a data
// service does; prints its milliseconds.
int RunAgent(const std::string& file, const Select& select) {
  appweb::db::DbSettings settings;
  settings.databasePath = file;
  settings.results = appweb::db::MakeSqliteResultCache(file, 64 << 20, settings);
  appweb::db::TSessionAgent agent("/", settings);
  const auto start = Clock::now();
  // As a data service does it: the count, then the page.
  appweb::db::Query* count = agent.NewQuery(select.count);
  count->Open();
  const long total = count->Fields(0).AsInteger();
  agent.FreeQuery(count);
  appweb::db::Query* q = agent.NewQuery(select.data);
  const long offset = std::max(0L, total - kPageSize);
  q->SetWindow(offset, kPageSize);
  q->SetCounted(select.count, total);
  q->Open();
  q->MoveBy(offset);
  std::string page;
  for (int n = 0; n < kPageSize && !q->Eof(); ++n, q->Next()) {
    for (int i = 0; i < q->FieldCount(); ++i) q->Fields(i).AppendAsString(page);
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (q->RecordCount() <= 0 || page.empty()) return 1;
  agent.FreeQuery(q);
  std::printf("%.3f %ld\n", ms, PeakKiBOfThisProcess());
  return 0;
}

struct Measure {
  double ms;
  long peakKiB;
};

// Runs argv as a child with its output to `out` (a file), waits, and returns its wall
// time and peak memory.
Measure Spawn(const std::vector<std::string>& args, const std::string& out) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const auto start = Clock::now();
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
  return {ms, usage.ru_maxrss};
}

// What the agent's child printed: its milliseconds and its peak memory.
Measure ReadMeasure(const std::string& file) {
  std::FILE* f = std::fopen(file.c_str(), "r");
  Measure m{0, 0};
  if (f == nullptr || std::fscanf(f, "%lf %ld", &m.ms, &m.peakKiB) != 2) {
    throw std::runtime_error("no figure");
  }
  std::fclose(f);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::string(argv[1]) == "--agent") {
      return RunAgent(argv[2], kSelects[std::atoi(argv[3])]);
    }
    if (argc == 4 && std::string(argv[1]) == "--make") {
      MakeTable(argv[2], std::atol(argv[3]));
      return 0;
    }
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
    if (sizes.empty()) sizes = {100000, 1000000};

    const auto dir = std::filesystem::temp_directory_path() /
                     ("appweb-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string db = (dir / "big.db").string();
    const std::string out = (dir / "out.txt").string();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

    std::printf("last page of %d rows: agent (the count, then the page, as a service asks "
                "them) vs sqlite3 shell (the page with LIMIT/OFFSET and the count, in one "
                "process); best of %d runs\n", kPageSize, kRuns);
    std::printf("%9s  %-62s %10s %10s %6s %10s %10s\n", "rows", "SELECT", "agent ms", "shell ms",
                "ratio", "agent KiB", "shell KiB");
    for (long rows : sizes) {
      // Made in a child, so that this process stays small: the shell's ru_maxrss
      // cannot be below the peak of the process that spawns it.
      Spawn({self, "--make", db, std::to_string(rows)}, out);
      for (std::size_t i = 0; i < std::size(kSelects); ++i) {
        const Select& select = kSelects[i];
        // The shell's page: the same rows, its offset worked out by the shell itself.
        std::string count = select.count;
        count.erase(count.find(" AS TotalCount"), 14);  // SELECT COUNT(*) FROM ...
        std::string offset = count;
        offset.replace(offset.find("COUNT(*)"), 8, "max(0, COUNT(*) - " + std::to_string(kPageSize) + ")");
        const std::string page = std::string(select.data) + " LIMIT " + std::to_string(kPageSize) +
                                 " OFFSET (" + offset + "); " + count + ";";
        Measure agent{1e300, 0}, shell{1e300, 0};
        for (int run = 0; run < kRuns; ++run) {
          Spawn({self, "--agent", db, std::to_string(i)}, out);
          const Measure a = ReadMeasure(out);
          agent.ms = std::min(agent.ms, a.ms);
          agent.peakKiB = std::max(agent.peakKiB, a.peakKiB);
          const Measure s = Spawn({"sqlite3", "-readonly", db, page}, out);
          shell.ms = std::min(shell.ms, s.ms);
          shell.peakKiB = std::max(shell.peakKiB, s.peakKiB);
        }
        std::printf("%9ld  %-62s %10.1f %10.1f %6.2f %10ld %10ld\n", rows, select.data, agent.ms,
                    shell.ms, agent.ms / shell.ms, agent.peakKiB, shell.peakKiB);
      }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("(agent KiB: the child's own VmHWM; shell KiB: its ru_maxrss, which is at least "
                "this driver's peak of %ld KiB)\n", usage.ru_maxrss);
    std::filesystem::remove_all(dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "db_lastpage: %s\n", e.what());
    return 1;
  }
  return 0;
}
