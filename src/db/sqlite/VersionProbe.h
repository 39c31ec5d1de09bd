// The data version of a SQLite database file, as every session of the process sees
// it: one read-only connection of its own asks `PRAGMA data_version` in a fresh read
// transaction (which changes when any other connection or process commits, in
// rollback-journal and in WAL mode alike), and the file's identity (device, inode,
// size, modification time, and the same of its -wal file) catches a file renamed or
// copied into place. Either change moves the version on by one.
//
// A database in rollback-journal mode (its header says so and no -wal file lies beside
// it) is asked more cheaply, since the version is asked on every request: every
// commit there adds one to the change counter in the file's header, which is what
// SQLite itself compares at the start of a read transaction, so the counter is read
// directly through the connection's file handle, without the locks, the journal check
// and the statement of a read transaction. A read torn by a commit still being written
// can only look changed, or unchanged before the commit is complete; either is right.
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
  // beforeQuickProbe stands for it in CurrentIfQuick: true when nothing needs doing,
  // found out without waiting; false makes CurrentIfQuick answer 0.
  explicit VersionProbe(std::string databasePath, std::function<void()> beforeProbe = nullptr,
                        std::function<bool()> beforeQuickProbe = nullptr);
  ~VersionProbe() override;

  // The version now; 0 when the file cannot be read.
  DataVersion Current() override;
  // The same with beforeQuickProbe in place of beforeProbe (0 when only the latter is
  // given). The probe itself waits for nothing but the probes of other threads: a
  // database locked by a writer answers "busy" at once, which gives 0.
  DataVersion CurrentIfQuick() override;

 private:
  struct FileState {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedNs = 0;
    bool operator==(const FileState&) const = default;
  };
  // What says whether the data have changed: PRAGMA data_version's value, or the
  // header's change counter.
  struct Mark {
    bool dataVersion = false;
    long long value = 0;
    bool operator==(const Mark&) const = default;
  };
  static std::optional<FileState> StateOf(const std::string& path);
  DataVersion Probe();
  // Under mutex_, db_ open: the change counter of a database in rollback-journal mode;
  // nullopt for a database in WAL mode, or a header that cannot be read.
  std::optional<Mark> ChangeCounter();

  const std::string path_;
  const std::string walPath_;
  const std::function<void()> beforeProbe_;
  const std::function<bool()> beforeQuickProbe_;
  std::mutex mutex_;
  DatabasePtr db_;                       // guarded by mutex_; null until opened
  StatementPtr pragma_;                  // guarded by mutex_: PRAGMA data_version on db_
  std::optional<FileState> opened_;      // guarded by mutex_: the file db_ reads
  std::optional<FileState> file_, wal_;  // guarded by mutex_: as last seen
  std::optional<Mark> mark_;             // guarded by mutex_: as last read
  DataVersion version_ = 0;              // guarded by mutex_: what Current answers
};

}  // namespace appweb::db::sqlite
