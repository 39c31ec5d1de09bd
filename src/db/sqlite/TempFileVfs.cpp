// The counting file layer: see TempFileVfs.h. Main database files pass straight to the
// default VFS. Temporary files are our own: an unnamed file in the temporary directory
// whose methods count its size and ask the thread's TimeLimit whether to go on, and
// whose descriptor we hold, so that a large one is closed off the statement's thread.
#include "db/sqlite/TempFileVfs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "db/sqlite/SqliteGuard.h"

namespace appweb::db::sqlite {

namespace {

constexpr const char* kVfsName = "appweb-temp-budget";

// Closing a deleted file gives its pages back, and the kernel does that inline: about
// 0.7 s for each GB a sort wrote, after the statement has already been stopped. A file
// larger than this is closed by a thread of its own, so that the stopped statement
// answers at once; smaller ones close in place (a thread costs more than they do).
constexpr sqlite3_int64 kCloseAsideBytes = 16 << 20;

// A temporary file: the struct SQLite sees.
struct TempFile {
  sqlite3_file base;
  int fd;                 // unnamed: gone from the directory from the start
  TempSpace* space;       // the connection's account, from the limit open at open time
  sqlite3_int64 size;     // bytes written so far (the file's end)
};

sqlite3_vfs* defaultVfs = nullptr;

TempFile* Temp(sqlite3_file* f) { return reinterpret_cast<TempFile*>(f); }

bool MustStop() {
  TimeLimit* limit = TimeLimit::Current();
  return limit != nullptr && limit->ShouldStop();
}

// The directory SQLite's own Unix layer would use for temporary files.
std::string TempDirectory() {
  for (const char* name : {"SQLITE_TMPDIR", "TMPDIR"}) {
    const char* dir = std::getenv(name);
    struct stat st {};
    if (dir != nullptr && *dir != '\0' && ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode) &&
        ::access(dir, W_OK | X_OK) == 0) {
      return dir;
    }
  }
  for (const char* dir : {"/var/tmp", "/usr/tmp", "/tmp"}) {
    struct stat st {};
    if (::stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && ::access(dir, W_OK | X_OK) == 0) {
      return dir;
    }
  }
  return ".";
}

// A file in dir that no other process can open: O_TMPFILE where the file system has
// it, else a fresh name removed at once.
int OpenUnnamed(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string path = dir + "/etilqs_XXXXXX";
  fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(path.c_str());
  return fd;
}

void CloseFile(int fd, sqlite3_int64 size) {
  if (size > kCloseAsideBytes) {
    try {
      std::thread([fd] { ::close(fd); }).detach();
      return;
    } catch (const std::system_error&) {
      // No thread to be had: close here, late rather than never.
    }
  }
  ::close(fd);
}

int TempClose(sqlite3_file* f) {
  TempFile* t = Temp(f);
  if (t->space != nullptr) t->space->heldBytes -= t->size;
  CloseFile(t->fd, t->size);
  t->fd = -1;
  t->size = 0;
  return SQLITE_OK;
}

int TempRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
  if (MustStop()) return SQLITE_IOERR_READ;
  auto* out = static_cast<char*>(buffer);
  int got = 0;
  while (got < amount) {
    const ssize_t n = ::pread(Temp(f)->fd, out + got, static_cast<std::size_t>(amount - got),
                              static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SQLITE_IOERR_READ;
    if (n == 0) break;
    got += static_cast<int>(n);
  }
  if (got == amount) return SQLITE_OK;
  // What lies past the end reads as zeros, as the engine expects of a short read.
  std::memset(out + got, 0, static_cast<std::size_t>(amount - got));
  return SQLITE_IOERR_SHORT_READ;
}

int TempWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
  if (MustStop()) return SQLITE_IOERR_WRITE;
  TempFile* t = Temp(f);
  const sqlite3_int64 end = offset + amount;
  const sqlite3_int64 growth = std::max<sqlite3_int64>(0, end - t->size);
  if (t->space != nullptr && t->space->heldBytes + growth > t->space->limitBytes) {
    if (TimeLimit* limit = TimeLimit::Current()) limit->SetTempExceeded();
    return SQLITE_FULL;
  }
  const auto* in = static_cast<const char*>(buffer);
  int put = 0;
  while (put < amount) {
    const ssize_t n = ::pwrite(t->fd, in + put, static_cast<std::size_t>(amount - put),
                               static_cast<off_t>(offset + put));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == ENOSPC ? SQLITE_FULL : SQLITE_IOERR_WRITE;
    put += static_cast<int>(n);
  }
  if (growth > 0) {
    t->size = end;
    if (t->space != nullptr) t->space->heldBytes += growth;
  }
  return SQLITE_OK;
}

int TempTruncate(sqlite3_file* f, sqlite3_int64 size) {
  TempFile* t = Temp(f);
  if (::ftruncate(t->fd, static_cast<off_t>(size)) != 0) return SQLITE_IOERR_TRUNCATE;
  if (size < t->size) {
    if (t->space != nullptr) t->space->heldBytes -= t->size - size;
    t->size = size;
  }
  return SQLITE_OK;
}

int TempFileSize(sqlite3_file* f, sqlite3_int64* size) {
  struct stat st {};
  if (::fstat(Temp(f)->fd, &st) != 0) return SQLITE_IOERR_FSTAT;
  *size = st.st_size;
  return SQLITE_OK;
}

// Nobody else can reach the file: no syncing, no locks, no controls.
int TempSync(sqlite3_file*, int) { return SQLITE_OK; }
int TempLock(sqlite3_file*, int) { return SQLITE_OK; }
int TempUnlock(sqlite3_file*, int) { return SQLITE_OK; }
int TempCheckReservedLock(sqlite3_file*, int* out) {
  *out = 0;
  return SQLITE_OK;
}
int TempFileControl(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int TempSectorSize(sqlite3_file*) { return 4096; }
int TempDeviceCharacteristics(sqlite3_file*) { return SQLITE_IOCAP_POWERSAFE_OVERWRITE; }

// Version 1: temporary files are never shared or memory-mapped.
const sqlite3_io_methods kTempMethods = {
    1,          TempClose,         TempRead,           TempWrite,
    TempTruncate, TempSync,        TempFileSize,       TempLock,
    TempUnlock, TempCheckReservedLock, TempFileControl, TempSectorSize,
    TempDeviceCharacteristics,
    nullptr,    nullptr,           nullptr,            nullptr,
    nullptr,    nullptr};

// The engine opens every temporary file (sorter runs, ephemeral tables, the temporary
// database, statement journals) without a name; named files are the database's own.
int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  if (name != nullptr) return defaultVfs->xOpen(defaultVfs, name, f, flags, outFlags);
  TempFile* t = Temp(f);
  t->base.pMethods = nullptr;
  t->fd = OpenUnnamed(TempDirectory());
  if (t->fd < 0) return SQLITE_CANTOPEN;
  TimeLimit* limit = TimeLimit::Current();
  t->space = limit != nullptr ? limit->Temp() : nullptr;
  t->size = 0;
  t->base.pMethods = &kTempMethods;
  if (outFlags != nullptr) *outFlags = flags;
  return SQLITE_OK;
}

// Everything but xOpen goes straight to the default VFS.
int Delete(sqlite3_vfs*, const char* name, int syncDir) {
  return defaultVfs->xDelete(defaultVfs, name, syncDir);
}
int Access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return defaultVfs->xAccess(defaultVfs, name, flags, out);
}
int FullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return defaultVfs->xFullPathname(defaultVfs, name, size, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) { return defaultVfs->xDlOpen(defaultVfs, name); }
void DlError(sqlite3_vfs*, int size, char* out) { defaultVfs->xDlError(defaultVfs, size, out); }
void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return defaultVfs->xDlSym(defaultVfs, handle, symbol);
}
void DlClose(sqlite3_vfs*, void* handle) { defaultVfs->xDlClose(defaultVfs, handle); }
int Randomness(sqlite3_vfs*, int size, char* out) {
  return defaultVfs->xRandomness(defaultVfs, size, out);
}
int Sleep(sqlite3_vfs*, int micros) { return defaultVfs->xSleep(defaultVfs, micros); }
int CurrentTime(sqlite3_vfs*, double* out) { return defaultVfs->xCurrentTime(defaultVfs, out); }
int GetLastError(sqlite3_vfs*, int size, char* out) {
  return defaultVfs->xGetLastError(defaultVfs, size, out);
}
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  return defaultVfs->xCurrentTimeInt64(defaultVfs, out);
}

const char* Register() {
  defaultVfs = sqlite3_vfs_find(nullptr);
  static sqlite3_vfs vfs = {};
  vfs.iVersion = 2;
  vfs.szOsFile = std::max(defaultVfs->szOsFile, static_cast<int>(sizeof(TempFile)));
  vfs.mxPathname = defaultVfs->mxPathname;
  vfs.zName = kVfsName;
  vfs.xOpen = Open;
  vfs.xDelete = Delete;
  vfs.xAccess = Access;
  vfs.xFullPathname = FullPathname;
  vfs.xDlOpen = DlOpen;
  vfs.xDlError = DlError;
  vfs.xDlSym = DlSym;
  vfs.xDlClose = DlClose;
  vfs.xRandomness = Randomness;
  vfs.xSleep = Sleep;
  vfs.xCurrentTime = CurrentTime;
  vfs.xGetLastError = GetLastError;
  vfs.xCurrentTimeInt64 = CurrentTimeInt64;
  sqlite3_vfs_register(&vfs, 0);
  return kVfsName;
}

}  // namespace

const char* TempFileVfsName() {
  static const char* const name = Register();
  return name;
}

}  // namespace appweb::db::sqlite
