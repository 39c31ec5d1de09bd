// The data version of a SQLite database file: see VersionProbe.h.
#include "db/sqlite/VersionProbe.h"

#include <sys/stat.h>

#include <exception>
#include <utility>

namespace appweb::db::sqlite {

VersionProbe::VersionProbe(std::string databasePath, std::function<void()> beforeProbe,
                           std::function<bool()> beforeQuickProbe)
    : path_(std::move(databasePath)),
      walPath_(path_ + "-wal"),
      beforeProbe_(std::move(beforeProbe)),
      beforeQuickProbe_(std::move(beforeQuickProbe)) {}

VersionProbe::~VersionProbe() = default;

std::optional<VersionProbe::FileState> VersionProbe::StateOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileState{st.st_dev, st.st_ino, st.st_size,
                   static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

DataVersion VersionProbe::Current() {
  if (beforeProbe_) {
    try {
      beforeProbe_();
    } catch (const std::exception&) {
      return 0;  // nothing is cached meanwhile; the statement reports the error
    }
  }
  return Probe();
}

DataVersion VersionProbe::CurrentIfQuick() {
  if (beforeQuickProbe_) {
    try {
      if (!beforeQuickProbe_()) return 0;
    } catch (const std::exception&) {
      return 0;
    }
  } else if (beforeProbe_) {
    return 0;
  }
  return Probe();
}

DataVersion VersionProbe::Probe() {
  // The files are looked at before the lock, so that the probes of two threads overlap
  // in the calls that take longest; a state older than the one another thread has just
  // recorded only moves the version on once more.
  const std::optional<FileState> file = StateOf(path_);
  const std::optional<FileState> wal = file ? StateOf(walPath_) : std::nullopt;
  std::lock_guard lock(mutex_);
  if (!file) {
    pragma_.reset();
    db_.reset();
    file_.reset();
    return 0;
  }
  // Another file under the name: read that one from now on.
  if (db_ && (opened_->device != file->device || opened_->inode != file->inode)) {
    pragma_.reset();
    db_.reset();
  }
  if (!db_) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path_.c_str(), &raw,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    DatabasePtr db(raw);
    sqlite3_stmt* stmt = nullptr;
    if (rc != SQLITE_OK ||
        sqlite3_prepare_v3(raw, "PRAGMA data_version", -1, SQLITE_PREPARE_PERSISTENT, &stmt,
                           nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return 0;
    }
    db_ = std::move(db);
    pragma_.reset(stmt);
    opened_ = file;
    mark_.reset();
  }
  std::optional<Mark> mark = wal ? std::nullopt : ChangeCounter();
  if (!mark) {
    // Each run is a read transaction of its own, which is what notices other commits.
    long long dataVersion = -1;
    if (sqlite3_step(pragma_.get()) == SQLITE_ROW) dataVersion = sqlite3_column_int64(pragma_.get(), 0);
    sqlite3_reset(pragma_.get());
    if (dataVersion < 0) return 0;  // busy or unreadable: nothing is cached meanwhile
    mark = Mark{true, dataVersion};
  }
  if (mark != mark_ || file != file_ || wal != wal_ || version_ == 0) {
    ++version_;
    mark_ = mark;
    file_ = file;
    wal_ = wal;
  }
  return version_;
}

std::optional<VersionProbe::Mark> VersionProbe::ChangeCounter() {
  // Bytes 18 and 19 of the header: the file format's write and read versions, 1 for a
  // rollback journal (2 for WAL); bytes 24 to 27: the change counter.
  constexpr int kFrom = 18;
  constexpr int kRollbackJournal = 1;
  unsigned char header[10] = {};
  sqlite3_file* handle = nullptr;
  if (sqlite3_file_control(db_.get(), "main", SQLITE_FCNTL_FILE_POINTER, &handle) != SQLITE_OK ||
      handle == nullptr || handle->pMethods == nullptr ||
      handle->pMethods->xRead(handle, header, sizeof header, kFrom) != SQLITE_OK ||
      header[0] != kRollbackJournal || header[1] != kRollbackJournal) {
    return std::nullopt;
  }
  const long long counter = (static_cast<long long>(header[6]) << 24) | (header[7] << 16) |
                            (header[8] << 8) | header[9];
  return Mark{false, counter};
}

}  // namespace appweb::db::sqlite
