// The data version of a SQLite database file, as every session of the process sees
// it: one read-only connection of its own asks `PRAGMA data_version` in a fresh read
// transaction (which changes when any other connection or process commits, in
// rollback-journal and in WAL mode alike), and the file's identity (device, inode,
// size, modification time, and the same of its -wal file) catches a file renamed or
// copied into place. Either change moves the version on by one.
//
// Threads: Current() may be called from any thread; calls are serialized inside.
#pragma once

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "db/ResultCache.h"
#include "db/sqlite/SqliteHandles.h"

namespace appweb::db::sqlite {

class VersionProbe final : public VersionSource {
 public:
  // beforeProbe, when given, runs first on every call: for an Access file, the refresh
  // of its SQLite cache, so that a replaced Access file is seen by the very next request
  // even when the request is answered from the result cache without any statement.
  explicit VersionProbe(std::string databasePath, std::function<void()> beforeProbe = nullptr);
  ~VersionProbe() override;

  // The version now; 0 when the file cannot be read.
  DataVersion Current() override;

 private:
  struct FileState {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedNs = 0;
    bool operator==(const FileState&) const = default;
  };
  static std::optional<FileState> StateOf(const std::string& path);

  const std::string path_;
  const std::function<void()> beforeProbe_;
  std::mutex mutex_;
  DatabasePtr db_;                       // guarded by mutex_; null until opened
  StatementPtr pragma_;                  // guarded by mutex_: PRAGMA data_version on db_
  std::optional<FileState> opened_;      // guarded by mutex_: the file db_ reads
  std::optional<FileState> file_, wal_;  // guarded by mutex_: as last seen
  long long dataVersion_ = -1;           // guarded by mutex_: as last read
  DataVersion version_ = 0;              // guarded by mutex_: what Current answers
};

}  // namespace appweb::db::sqlite
