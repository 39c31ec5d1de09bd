// The program: reads the settings, registers the services, starts the HTTP server on
// the port asked for, and runs until SIGINT or SIGTERM; then it stops accepting, lets
// running requests finish (for a bounded time, after which their statements are
// stopped and they answer with an error), frees every session with its agent and
// exits 0. A start-up failure (a port that cannot be bound) is reported on the console
// and in the log file beside the executable, and the exit status is 1; a bad setting
// is reported on the console, and the exit status is 2.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/Connection.h"
#include "db/SessionAgent.h"
#include "db/mdb/AccessCache.h"
#include "host/Application.h"
#include "host/HttpServer.h"
#include "host/ServerController.h"
#include "host/Settings.h"
#include "host/StartupLog.h"
#include "page/MainForm.h"
#include "services/Content.h"

namespace {

using namespace appweb::host;

// After the grace time, how long stopped statements have to end and their replies to
// go out.
constexpr auto kStopWait = std::chrono::seconds(2);

std::optional<std::string> ReadFileIfExists(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// glibc gives each thread that allocates under contention an arena of its own, up to
// eight per core, and an arena keeps what is freed in it for its own thread's next
// allocations. With a worker pool larger than the cores, sessions made and freed on
// different workers leave free memory spread over many arenas, and the resident size
// creeps up for minutes under a steady load (the heap in use does not grow). One arena
// per core keeps it flat; MALLOC_ARENA_MAX in the environment still decides when set.
void LimitMallocArenas() {
  if (std::getenv("MALLOC_ARENA_MAX") != nullptr) return;
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  mallopt(M_ARENA_MAX, std::max(2, cores));
}

// Every open connection and every session's database connection holds a file
// descriptor; the usual soft limit of 1024 would refuse clients long before the
// connection and session caps. Raise the soft limit to the hard one.
void RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

int Run(int argc, char** argv, const std::string& folder, const std::string& logPath) {
  LimitMallocArenas();
  RaiseOpenFileLimit();
  // SIGINT and SIGTERM are taken by sigwait below, never by another thread: block them
  // before any thread starts, so every thread inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  HostSettings settings;
  const CommandLine commandLine =
      LoadSettings(settings, std::vector<std::string>(argv + 1, argv + argc),
                   [](const char* name) -> const char* { return std::getenv(name); },
                   ReadFileIfExists(folder + "port.ini"));
  if (commandLine.help) {
    PrintHelp(std::cout);
    return 0;
  }
  if (commandLine.version) {
    std::cout << "appweb 1.0.0\n";
    return 0;
  }
  if (settings.sslPort > 0) {
    std::cout << "Warning: HTTPS is not supported yet; SSLPort " << settings.sslPort
              << " in port.ini is ignored and only plain HTTP is served.\n";
  }
  const std::filesystem::path wwwroot =
      settings.wwwroot.empty() ? std::filesystem::path(folder + "wwwroot")
                                : std::filesystem::path(settings.wwwroot);
  if (std::error_code ec; !std::filesystem::is_directory(wwwroot, ec)) {
    std::cout << "Warning: the content folder " << wwwroot.native()
              << " does not exist; every static file is answered 404.\n";
  }
  const int ioThreads = settings.ioThreads > 0
                            ? settings.ioThreads
                            : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));

  auto handlers = std::make_unique<appweb::services::THandlers>();
  appweb::services::RegisterContentHandlers(*handlers);
  // Set at shutdown when requests are still running after the grace time: their
  // statements stop, so that they end (with an error page) and the sessions can be
  // freed in order.
  const auto stopQueries = std::make_shared<std::atomic<bool>>(false);
  appweb::db::DbSettings dbSettings = settings.DbSettings();
  dbSettings.stopping = stopQueries;
  // The user's Access file: the one --db names, or Northwind.mdb beside the executable,
  // which wins over the bundled Northwind.db. Imported (or its cache found unchanged)
  // before the server listens; a file that cannot be served stops the start.
  const std::string accessPath =
      settings.db.empty() ? (std::filesystem::is_regular_file(folder + "Northwind.mdb")
                                 ? folder + "Northwind.mdb" : std::string())
                          : (appweb::db::mdb::IsAccessFileName(settings.db) ? settings.db : std::string());
  const auto serving = std::make_shared<std::atomic<bool>>(false);
  if (!accessPath.empty()) {
    appweb::db::mdb::AccessOptions options;
    options.importerPath = folder + "appweb-import";
    options.cacheFolder = settings.accessCacheFolder;
    options.jet3CodePage = settings.jet3CodePage;
    options.importTimeLimitSeconds = settings.importTimeLimitSeconds;
    options.console = [](const std::string& line) { std::cout << line << std::endl; };
    // At start the failure ends the process and is reported as every start-up error is;
    // later each one goes to the console and the log while the services answer 500.
    options.failure = [serving, logPath](const std::string& message) {
      if (serving->load()) ReportStartupError(std::cout, logPath, message);
    };
    dbSettings.accessFile = std::make_shared<appweb::db::mdb::AccessCache>(accessPath, options);
    dbSettings.accessFile->Refresh();
  } else if (const std::string warning = appweb::db::PrepareDatabase(dbSettings);
             !warning.empty()) {
    std::cout << warning << "\n";
  }
  // One cache for every session, since they all read the same database file (an Access
  // file's through its SQLite cache).
  dbSettings.results = appweb::db::MakeSqliteResultCache(
      dbSettings.accessFile ? dbSettings.accessFile->CachePath()
      : dbSettings.databasePath.empty() ? folder + std::string(appweb::db::kDatabaseFileName)
                                        : dbSettings.databasePath,
      static_cast<std::size_t>(settings.resultCacheBytes), dbSettings);
  const TIWServerController controller(folder, dbSettings);
  const SteadyTimeSource clock;
  // What the host knows of the database and the page comes in here: the new-session hook
  // makes each session's agent, the page factory each session's page.
  Application app(
      settings, wwwroot, std::move(handlers),
      [&controller] { return controller.IWServerControllerBaseNewSession(); },
      appweb::page::NewMainPage, clock);
  HttpServer server(app, settings);
  const int port = server.Listen(settings.port);
  server.Start(ioThreads);
  PrintStartupLines(std::cout, settings.port, port);
  serving->store(true);

  int signal = 0;
  sigwait(&stopSignals, &signal);

  server.StopAccepting();
  app.BeginShutdown();
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(settings.shutdownGraceSeconds);
  if (!app.WaitForJobs(deadline)) {
    // What is still running is a long statement (or a request queued behind one):
    // stop the statements, and give their requests a moment to answer.
    stopQueries->store(true);
    deadline = std::chrono::steady_clock::now() + kStopWait;
  }
  if (!app.WaitForJobs(deadline) || !server.WaitIdle(deadline)) {
    // A request is still running (a long query, say): its session cannot be freed under
    // it, so the process ends without the orderly rest.
    std::cout << "Requests were still running after " << settings.shutdownGraceSeconds
              << " s; stopping without freeing the sessions." << std::endl;
    std::_Exit(1);
  }
  server.Stop();
  const std::size_t freed = app.FreeAllSessions();
  std::cout << "Freed " << freed << (freed == 1 ? " session." : " sessions.") << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder, logPath = "appweb.log";
  try {
    folder = ExecutableFolder();
    logPath = folder + ExecutableName() + ".log";
    return Run(argc, argv, folder, logPath);
  } catch (const SettingsError& e) {
    // A mistake on the command line, in the environment or in port.ini: said on the
    // console only, the log file is for the server's own start-up failures.
    std::cerr << "Error: " << e.what() << std::endl;
    return 2;
  } catch (const appweb::db::mdb::AccessFileError& e) {
    // A database that cannot be used: with its full path on the console and in the log.
    ReportStartupError(std::cerr, logPath, e.FullMessage());
    return 1;
  } catch (const std::exception& e) {
    ReportStartupError(std::cerr, logPath, e.what());
    return 1;
  }
}
