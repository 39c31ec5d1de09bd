// The cache of an Access file and its imports: see AccessCache.h.
#include "db/mdb/AccessCache.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "common/Text.h"
#include "db/SavedQueries.h"
#include "db/sqlite/SqliteHandles.h"

// The spawned importer inherits the server's environment through this, as posix_spawn's last
// argument.
extern char** environ;

namespace appweb::db::mdb {

namespace fs = std::filesystem;

namespace {

// Written into each cache file with the source's SHA-256; a cache made by another
// version of the importer is made again.
constexpr const char* kImportVersion = "3";

using Db = sqlite::DatabasePtr;

// Deleter that lets a unique_ptr free a GChecksum on every return path.
struct FreeChecksum {
  void operator()(GChecksum* c) const { g_checksum_free(c); }
};

// Hex SHA-256 of a string. Its first 16 characters tell apart the cache names of Access files that
// share a base name but live in different folders. The checksum's own string is copied into the
// result before the checksum is freed.
std::string Sha256OfText(std::string_view text) {
  std::unique_ptr<GChecksum, FreeChecksum> sum(g_checksum_new(G_CHECKSUM_SHA256));
  g_checksum_update(sum.get(), reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
  return g_checksum_get_string(sum.get());
}

// $XDG_CACHE_HOME/appweb when that variable is set and not empty, else $HOME/.cache/appweb, else
// /tmp/.cache/appweb when HOME is unset too.
std::string UserCacheFolder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  const std::string base = xdg != nullptr && *xdg != '\0' ? xdg : std::string(home != nullptr ? home : "/tmp") + "/.cache";
  return base + "/appweb";
}

// Asks access(2), so a path that does not exist counts as not writable.
bool Writable(const fs::path& p) { return ::access(p.c_str(), W_OK) == 0; }

// What a cache file records of the source it was made from; empty fields when none.
struct Stored {
  std::string sha256, importVersion, size, mtimeNs;
};

// Opens the cache read-only. If the open fails, or there is no fingerprint table, every field
// stays empty, which never equals kImportVersion, so Refresh goes on to hash the source.
Stored StoredFingerprint(const std::string& cachePath) {
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(cachePath.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(raw);
    return {};
  }
  Db db(raw);
  sqlite3_stmt* stmt = nullptr;
  Stored out;
  const std::string select = "SELECT key, value FROM " + std::string(kCacheFingerprintTable);
  if (sqlite3_prepare_v2(db.get(), select.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const std::string key = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      const char* value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
      // A NULL value leaves its field empty; unknown keys are ignored.
      if (value == nullptr) continue;
      if (key == "sha256") out.sha256 = value;
      if (key == "importVersion") out.importVersion = value;
      if (key == "size") out.size = value;
      if (key == "mtimeNs") out.mtimeNs = value;
    }
  }
  // Finalizing a null statement, left by a failed prepare, does nothing.
  sqlite3_finalize(stmt);
  return out;
}

// Records the source's fingerprint inside the freshly imported temporary file, before it is
// renamed into place. Size and mtime are stored as decimal text, which Refresh compares as
// strings. The open's result is checked only after the DatabasePtr owns the handle, so the handle
// is closed on both paths. CREATE TABLE fails if the table already exists.
void WriteFingerprint(const std::string& path, std::int64_t size, std::int64_t mtimeNs,
                      const std::string& sha256) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  Db db(raw);
  const std::string table(kCacheFingerprintTable);
  const std::string sql = "CREATE TABLE " + table + " (key TEXT PRIMARY KEY, value TEXT); INSERT INTO " + table +
                          " VALUES ('sha256', '" + sha256 + "'), ('importVersion', '" +
                          kImportVersion + "'), ('size', '" + std::to_string(size) + "'), ('mtimeNs', '" +
                          std::to_string(mtimeNs) + "');";
  if (rc != SQLITE_OK || sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw DbError("the cache file cannot be written");
  }
}

// The outcome of one run of the importer.
struct ImporterRun {
  bool ok = false;
  std::string error;
};

// Spawns the importer with source, target and code page as arguments. Its stdout goes to a pipe,
// and its stdin and stderr go to /dev/null. Stdout lines starting "info " go to the console; the
// last "error " line becomes the failure message. Reading ends at end of file or at the deadline,
// and a deadline kills the child.
ImporterRun RunImporter(const AccessOptions& options, const std::string& source, const std::string& target) {
  int pipeFds[2];
  // O_CLOEXEC keeps both ends out of the program the child execs; only the dup2 copy on stdout
  // survives the exec.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {false, "no pipe for the importer"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // argv[0] is the importer's own path, followed by source, target and code page.
  std::vector<std::string> args = {options.importerPath, source, target, options.jet3CodePage};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, options.importerPath.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  // The parent's write end is already closed, so a read returns 0 once the child exits. On a
  // failed spawn the read end is closed too.
  if (spawned != 0) {
    ::close(pipeFds[0]);
    return {false, "the importer (appweb-import) cannot be started"};
  }
  // Lines as they come: progress goes to the console at once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.importTimeLimitSeconds);
  // pending holds bytes after the last newline until the rest of their line arrives.
  std::string pending, error;
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd pfd{pipeFds[0], POLLIN, 0};
    // Waits at most 1 s per turn, so the deadline is rechecked often. A timeout or an EINTR (-1)
    // just loops back; with the default 600 s limit that is up to about 600 waits.
    if (::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 1000))) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
    // 0 means the child closed its stdout; a read error also ends reading.
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    // Handles only complete lines: text after the final newline is dropped when the pipe ends.
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      // "info Table Orders" reaches the console as "Table Orders". A later "error " line replaces
      // an earlier one.
      if (line.rfind("info ", 0) == 0 && options.console) options.console(line.substr(5));
      if (line.rfind("error ", 0) == 0) error = line.substr(6);
    }
  }
  ::close(pipeFds[0]);
  // The kill comes only on timeout. The waitpid below always reaps the child, retrying when
  // interrupted by a signal.
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) {
    return {false, "its import took longer than " + std::to_string(options.importTimeLimitSeconds) + " s"};
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {true, {}};
  // A signal here is not the timeout kill, which was reported above. It means the reader died on
  // the file.
  if (WIFSIGNALED(status)) {
    return {false, "the reader of Access files stopped on it (signal " + std::to_string(WTERMSIG(status)) +
                       "): the file is damaged"};
  }
  return {false, error.empty() ? "the importer failed" : error};
}

}  // namespace

bool IsAccessFileName(const std::string& path) {
  const std::string ext = fs::path(path).extension().string();
  return common::EqualsNoCase(ext, ".mdb") || common::EqualsNoCase(ext, ".accdb");
}

// The path is made absolute and normalized, so that different spellings of one file give one
// hashed name. baseName_ reads accessPath_, which is declared and so initialized first. With the
// default folder beside /data/Shop.mdb, the cache is /data/Shop.mdb.appweb.db.
AccessCache::AccessCache(std::string accessPath, AccessOptions options)
    : accessPath_(fs::absolute(accessPath).lexically_normal().string()),
      baseName_(fs::path(accessPath_).filename().string()),
      options_(std::move(options)) {
  const fs::path source(accessPath_);
  fs::path folder;
  std::string name = baseName_ + ".appweb.db";
  if (!options_.cacheFolder.empty()) {
    folder = options_.cacheFolder;
    name = baseName_ + "-" + Sha256OfText(accessPath_).substr(0, 16) + ".appweb.db";
  } else if (Writable(source.parent_path()) && (!fs::exists(source) || Writable(source))) {
    folder = source.parent_path();
  } else {
    folder = UserCacheFolder();
    name = baseName_ + "-" + Sha256OfText(accessPath_).substr(0, 16) + ".appweb.db";
  }
  cachePath_ = (folder / name).string();
  // Temporary files left by an importing process that ended before it could remove them.
  std::error_code ec;
  // Temporaries are named <name>.tmp-<pid>-<n>; atoi stops at the '-' after the pid. ESRCH from
  // kill(pid, 0) means no such process, so the file is removed. The error_code forms make a
  // missing folder a silent no-op.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string file = entry.path().filename().string();
    const std::string prefix = name + ".tmp-";
    if (file.rfind(prefix, 0) != 0) continue;
    const int pid = std::atoi(file.c_str() + prefix.size());
    if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) fs::remove(entry.path(), ec);
  }
}

// Locks because imports_ changes under the mutex; this waits while an import runs.
int AccessCache::Imports() const {
  std::lock_guard lock(mutex_);
  return imports_;
}

// The failure callback gets the full path; the exception's what() names only the base name.
void AccessCache::Fail(const std::string& reason) const {
  if (options_.failure) options_.failure("The Access file '" + accessPath_ + "' cannot be read: " + reason + ".");
  throw AccessFileError("The Access file '" + baseName_ + "' cannot be read: " + reason + ".",
                        "The Access file '" + accessPath_ + "' cannot be read: " + reason + ".");
}

// A missing file or a non-regular one (a folder, say) gives nullopt. An mtime of 12 s plus 5 ns
// gives 12000000005. The hash is left empty for Hash to fill.
std::optional<AccessCache::Fingerprint> AccessCache::Stat() const {
  struct stat st {};
  if (::stat(accessPath_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Fingerprint{st.st_size, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, {}};
}

// Hashes in 64 KiB chunks. gcount counts the last, partial chunk; a file that cannot be opened
// gives an empty string.
std::string AccessCache::Hash() const {
  std::ifstream in(accessPath_, std::ios::binary);
  if (!in) return {};
  std::unique_ptr<GChecksum, FreeChecksum> sum(g_checksum_new(G_CHECKSUM_SHA256));
  std::vector<char> buf(1 << 16);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    g_checksum_update(sum.get(), reinterpret_cast<const guchar*>(buf.data()), in.gcount());
  }
  return g_checksum_get_string(sum.get());
}

std::string AccessCache::Refresh() {
  std::lock_guard lock(mutex_);
  std::optional<Fingerprint> now = Stat();
  if (!now) {
    const std::string missing = "The Access file '" + accessPath_ + "' is missing.";
    // Size -1 marks a missing file already reported, so the callback fires once for each run of
    // misses. A real file's size is never negative.
    if (options_.failure && !(failed_ && failed_->size < 0)) options_.failure(missing);
    failed_ = Fingerprint{-1, 0, {}};
    throw AccessFileError("The Access file '" + baseName_ + "' is missing.", missing);
  }
  struct stat cacheStat {};
  const bool cacheThere = ::stat(cachePath_.c_str(), &cacheStat) == 0;
  // Fast path: nothing is hashed. The cacheThere check makes a deleted cache file be rebuilt.
  if (current_ && cacheThere && Unchanged(*current_, *now)) return cachePath_;
  // The same size and mtime as a failed import throw the stored reason again without a new import.
  // The missing marker never matches, because a real file's size is at least 0.
  if (failed_ && Unchanged(*failed_, *now)) {
    throw AccessFileError("The Access file '" + baseName_ + "' cannot be read: " + failure_ + ".",
                          "The Access file '" + accessPath_ + "' cannot be read: " + failure_ + ".");
  }
  // The first time in this process, a cache made by an earlier run: the same size and
  // modification time need no hash.
  std::optional<Stored> stored;
  if (!current_ && cacheThere) {
    stored = StoredFingerprint(cachePath_);
    // The values are compared as the strings that WriteFingerprint wrote.
    if (stored->importVersion == kImportVersion && !stored->sha256.empty() &&
        stored->size == std::to_string(now->size) && stored->mtimeNs == std::to_string(now->mtimeNs)) {
      now->sha256 = stored->sha256;
      Reuse(*now);
      return cachePath_;
    }
  }
  // Reached only when size, mtime or import version differ, or when no cache file exists.
  now->sha256 = Hash();
  // Touched but not changed: no import either.
  if (cacheThere && (current_ ? current_->sha256 == now->sha256
                              : stored->importVersion == kImportVersion && stored->sha256 == now->sha256)) {
    // stored is read only when there is no current_ and a cache file exists, which is exactly when
    // it was loaded above.
    Reuse(*now);
    return cachePath_;
  }
  // Runs under the mutex, so other sessions' Refresh calls wait for it to finish.
  Import(*now);
  return cachePath_;
}

// try_to_lock makes a busy cache, during an import say, answer false at once.
bool AccessCache::IsCurrent() const {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock || !current_) return false;
  const std::optional<Fingerprint> now = Stat();
  struct stat cacheStat {};
  return now && Unchanged(*current_, *now) && ::stat(cachePath_.c_str(), &cacheStat) == 0;
}

// The console hears of reuse only the first time, and a reuse clears any earlier failure.
void AccessCache::Reuse(const Fingerprint& now) {
  if (!current_ && options_.console) {
    options_.console("Using the cache of " + accessPath_ + ", unchanged since its import: " + cachePath_);
  }
  current_ = now;
  failed_.reset();
}

// At most two runs: a source that changed during the first is imported again from its new state. A
// second change, or a source that vanished, fails. Every failing path removes its temporary. The
// temporary sits in the cache's own folder, so the rename is done within one file system.
void AccessCache::Import(Fingerprint& source) {
  std::error_code ec;
  if (!fs::is_directory(fs::path(cachePath_).parent_path(), ec)) {
    fs::create_directories(fs::path(cachePath_).parent_path(), ec);
  }
  for (int attempt = 1;; ++attempt) {
    const std::string temp = cachePath_ + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++temporaries_);
    fs::remove(temp, ec);
    if (options_.console) options_.console("Importing " + accessPath_ + " into " + cachePath_ + " ...");
    const ImporterRun run = RunImporter(options_, accessPath_, temp);
    // Counts every run, failed and repeated ones included.
    ++imports_;
    // The source as it is after the import: an import of a file that changed meanwhile
    // may hold a mix of both, so it is thrown away.
    std::optional<Fingerprint> after = Stat();
    if (after) after->sha256 = Hash();
    // Changed means gone, a different size or mtime, or a different hash.
    const bool changed = !after || !Unchanged(*after, source) || after->sha256 != source.sha256;
    if (!run.ok || changed) fs::remove(temp, ec);
    if (changed) {
      // source is updated through the reference, so the retry and the fingerprint written
      // afterwards describe the new state.
      if (attempt == 1 && after) {
        if (options_.console) options_.console("The Access file changed during its import; importing it again.");
        source = *after;
        continue;
      }
      // failed_ holds the state that failed, so Refresh throws again until the file changes.
      failed_ = after ? *after : source;
      failure_ = "it kept changing while it was imported";
      Fail(failure_);
    }
    if (!run.ok) {
      failed_ = source;
      failure_ = run.error;
      Fail(failure_);
    }
    try {
      // Written before the rename, so a cache file in place always records its source.
      WriteFingerprint(temp, source.size, source.mtimeNs, source.sha256);
    } catch (const DbError& e) {
      fs::remove(temp, ec);
      failed_ = source;
      failure_ = e.what();
      Fail(failure_);
    }
    fs::rename(temp, cachePath_, ec);
    if (ec) {
      fs::remove(temp, ec);
      failed_ = source;
      failure_ = "its cache cannot be put in place";
      Fail(failure_);
    }
    // current_ is set only once the new cache is in place.
    current_ = source;
    failed_.reset();
    return;
  }
}

}  // namespace appweb::db::mdb
