// The SQLite cache of an Access file: the server reads the user's .mdb (or .accdb)
// through an SQLite file imported from it (AccessImport.h) by the importer process
// appweb-import, never through libmdb in its own process. The cache is reused while
// the Access file is unchanged and rebuilt when it changes: checked at start and
// before each statement (size and modification time, also those the cache file
// records; the file's SHA-256 only when those changed, so a file touched but not
// changed is not imported again). An import is
// written under a temporary name and renamed into place, so no statement ever sees half
// of one; an import whose source changed while it ran is thrown away and run once more.
// The Access file itself is only ever read.
//
// Where the cache lives: the folder the accessCacheFolder setting names; by default
// beside the Access file when that folder and the file are writable, else in the
// user's cache folder ($XDG_CACHE_HOME/appweb or ~/.cache/appweb).
//
// Threads: one cache per Access file is shared by every session's connection; Refresh
// may be called from any thread (a mutex guards the state, and an import runs under it,
// so other sessions wait for it rather than read a cache being replaced).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "db/DbError.h"

namespace appweb::db::mdb {

struct AccessOptions {
  std::string importerPath;               // the appweb-import program
  std::string cacheFolder;                // "" = as described above
  std::string jet3CodePage = "WINDOWS-1252";  // the code page of Jet 3 texts, for iconv
  int importTimeLimitSeconds = 600;       // an import running longer is stopped
  // Lines for the console: what was imported, progress. May be empty.
  std::function<void(const std::string&)> console;
  // A failure to serve the file, with its full path, for the console and the log; once
  // for each state of the file that fails. May be empty.
  std::function<void(const std::string&)> failure;
};

// An Access file that cannot be served. what() names the file by its base name only,
// for replies; FullMessage() names it by its full path, for the console and the log.
class AccessFileError : public DbError {
 public:
  AccessFileError(const std::string& baseMessage, std::string fullMessage)
      : DbError(baseMessage), full_(std::move(fullMessage)) {}
  const std::string& FullMessage() const { return full_; }

 private:
  std::string full_;
};

class AccessCache {
 public:
  AccessCache(std::string accessPath, AccessOptions options);
  AccessCache(const AccessCache&) = delete;
  AccessCache& operator=(const AccessCache&) = delete;

  // Makes sure the cache file holds the Access file as it is now, importing it when it
  // does not, and returns the cache file's path. Throws AccessFileError when the Access
  // file is missing or cannot be imported (the same error again, without a new import,
  // until the file changes).
  std::string Refresh();
  // True when the cache file holds the Access file as it is now, found out without
  // waiting: false when the file has changed (Refresh has work to do) or another
  // thread holds the cache (an import, say). Never imports, never throws.
  bool IsCurrent() const;

  const std::string& AccessPath() const { return accessPath_; }
  const std::string& CachePath() const { return cachePath_; }
  // How many imports this cache has run (tests and the benchmark check reuse with it).
  int Imports() const;

 private:
  struct Fingerprint {
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::string sha256;
  };

  [[noreturn]] void Fail(const std::string& reason) const;
  std::optional<Fingerprint> Stat() const;
  std::string Hash() const;
  void Import(Fingerprint& source);
  void Reuse(const Fingerprint& now);
  bool Unchanged(const Fingerprint& a, const Fingerprint& b) const {
    return a.size == b.size && a.mtimeNs == b.mtimeNs;
  }

  const std::string accessPath_;
  const std::string baseName_;
  const AccessOptions options_;
  std::string cachePath_;

  mutable std::mutex mutex_;
  std::optional<Fingerprint> current_;  // what the cache file holds; guarded by mutex_
  std::optional<Fingerprint> failed_;   // the file as it was when its import failed; guarded
  std::string failure_;                 // that failure's reason; guarded by mutex_
  int imports_ = 0;                     // guarded by mutex_
  int temporaries_ = 0;                 // numbers the temporary files; guarded by mutex_
};

// True when a database path names an Access file (.mdb or .accdb, any letter case).
bool IsAccessFileName(const std::string& path);

}  // namespace appweb::db::mdb
