// The counting file layer: see TempFileVfs.h. Main database files pass straight to the
// default VFS; temporary files get a wrapper whose methods count their size and ask
// the thread's TimeLimit whether to go on.
#include "db/sqlite/TempFileVfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>

#include "db/sqlite/SqliteGuard.h"

namespace appweb::db::sqlite {

namespace {

constexpr const char* kVfsName = "appweb-temp-budget";

// A temporary file: the wrapper SQLite sees, then the default VFS's file behind it.
struct TempFile {
  sqlite3_file base;
  sqlite3_file* real;     // lies in the same block, right after this struct
  TempSpace* space;       // the connection's account, from the limit open at open time
  sqlite3_int64 size;     // bytes written so far (the file's end)
};

// Room for TempFile, rounded up so that the real file behind it is aligned.
constexpr int kWrapperBytes = static_cast<int>((sizeof(TempFile) + 15) / 16 * 16);

sqlite3_vfs* defaultVfs = nullptr;

TempFile* Wrapper(sqlite3_file* f) { return reinterpret_cast<TempFile*>(f); }

bool MustStop() {
  TimeLimit* limit = TimeLimit::Current();
  return limit != nullptr && limit->ShouldStop();
}

int TempClose(sqlite3_file* f) {
  TempFile* t = Wrapper(f);
  if (t->space != nullptr) t->space->heldBytes -= t->size;
  t->size = 0;
  return t->real->pMethods->xClose(t->real);
}

int TempRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
  if (MustStop()) return SQLITE_IOERR_READ;
  TempFile* t = Wrapper(f);
  return t->real->pMethods->xRead(t->real, buffer, amount, offset);
}

int TempWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
  if (MustStop()) return SQLITE_IOERR_WRITE;
  TempFile* t = Wrapper(f);
  const sqlite3_int64 end = offset + amount;
  const sqlite3_int64 growth = std::max<sqlite3_int64>(0, end - t->size);
  if (t->space != nullptr && t->space->heldBytes + growth > t->space->limitBytes) {
    if (TimeLimit* limit = TimeLimit::Current()) limit->SetTempExceeded();
    return SQLITE_FULL;
  }
  const int rc = t->real->pMethods->xWrite(t->real, buffer, amount, offset);
  if (rc == SQLITE_OK && growth > 0) {
    t->size = end;
    if (t->space != nullptr) t->space->heldBytes += growth;
  }
  return rc;
}

int TempTruncate(sqlite3_file* f, sqlite3_int64 size) {
  TempFile* t = Wrapper(f);
  const int rc = t->real->pMethods->xTruncate(t->real, size);
  if (rc == SQLITE_OK && size < t->size) {
    if (t->space != nullptr) t->space->heldBytes -= t->size - size;
    t->size = size;
  }
  return rc;
}

int TempSync(sqlite3_file* f, int flags) {
  return Wrapper(f)->real->pMethods->xSync(Wrapper(f)->real, flags);
}
int TempFileSize(sqlite3_file* f, sqlite3_int64* size) {
  return Wrapper(f)->real->pMethods->xFileSize(Wrapper(f)->real, size);
}
int TempLock(sqlite3_file* f, int level) {
  return Wrapper(f)->real->pMethods->xLock(Wrapper(f)->real, level);
}
int TempUnlock(sqlite3_file* f, int level) {
  return Wrapper(f)->real->pMethods->xUnlock(Wrapper(f)->real, level);
}
int TempCheckReservedLock(sqlite3_file* f, int* out) {
  return Wrapper(f)->real->pMethods->xCheckReservedLock(Wrapper(f)->real, out);
}
int TempFileControl(sqlite3_file* f, int op, void* arg) {
  return Wrapper(f)->real->pMethods->xFileControl(Wrapper(f)->real, op, arg);
}
int TempSectorSize(sqlite3_file* f) {
  return Wrapper(f)->real->pMethods->xSectorSize(Wrapper(f)->real);
}
int TempDeviceCharacteristics(sqlite3_file* f) {
  return Wrapper(f)->real->pMethods->xDeviceCharacteristics(Wrapper(f)->real);
}

// Version 1: temporary files are never shared or memory-mapped.
const sqlite3_io_methods kTempMethods = {
    1,          TempClose,         TempRead,           TempWrite,
    TempTruncate, TempSync,        TempFileSize,       TempLock,
    TempUnlock, TempCheckReservedLock, TempFileControl, TempSectorSize,
    TempDeviceCharacteristics,
    nullptr,    nullptr,           nullptr,            nullptr,
    nullptr,    nullptr};

bool IsTemporary(const char* name, int flags) {
  constexpr int kTempKinds = SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL |
                             SQLITE_OPEN_TRANSIENT_DB | SQLITE_OPEN_SUBJOURNAL;
  return name == nullptr || (flags & kTempKinds) != 0;
}

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  if (!IsTemporary(name, flags)) return defaultVfs->xOpen(defaultVfs, name, f, flags, outFlags);
  TempFile* t = Wrapper(f);
  t->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + kWrapperBytes);
  TimeLimit* limit = TimeLimit::Current();
  t->space = limit != nullptr ? limit->Temp() : nullptr;
  t->size = 0;
  t->base.pMethods = nullptr;
  const int rc = defaultVfs->xOpen(defaultVfs, name, t->real, flags, outFlags);
  if (rc != SQLITE_OK) {
    if (t->real->pMethods != nullptr) t->real->pMethods->xClose(t->real);
    return rc;
  }
  t->base.pMethods = &kTempMethods;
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
  vfs.szOsFile = kWrapperBytes + defaultVfs->szOsFile;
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
