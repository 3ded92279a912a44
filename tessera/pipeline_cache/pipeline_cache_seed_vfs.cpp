// The seed VFS: opens only read-only, reads through SDL streams, refuses every write.
#include "tessera/pipeline_cache/pipeline_cache_seed_vfs.h"

#include <sqlite3.h>

#include <cstring>
#include <limits>

#include "tessera/platform/sdl.h"

namespace tessera::gfx {
namespace {
// Gives SQLite a read-only file system over SDL streams, so a database can be read from wherever
// SDL can open it. Register() fills the VFS table; Open() then attaches a stream and the method
// table to a SeedFile in memory that SQLite allocated, and the file methods work on that stream
// until Close(). SQLite passes back the sqlite3_file pointer, which is cast to SeedFile, so base
// has to stay the first member. Randomness, sleep and time are passed on to the default VFS.
struct SeedFile {
  sqlite3_file base;
  sdl::IOStream* stream;
};

int Close(sqlite3_file* file) {
  auto* seed = reinterpret_cast<SeedFile*>(file);
  if (seed->stream != nullptr) sdl::close_io(seed->stream);
  // Cleared so that a later read or size query fails instead of using a closed stream.
  seed->stream = nullptr;
  return SQLITE_OK;
}

int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  auto* seed = reinterpret_cast<SeedFile*>(file);
  if (amount < 0 || offset < 0 || seed->stream == nullptr) return SQLITE_IOERR_READ;
  if (!sdl::seek_io(seed->stream, offset)) return SQLITE_IOERR_SEEK;
  auto* bytes = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  // One read may return fewer bytes than asked, so it repeats until the request is met or nothing
  // more comes.
  while (done < static_cast<size_t>(amount)) {
    const size_t got = sdl::read_io(seed->stream, bytes + done, static_cast<size_t>(amount) - done);
    if (got == 0) break;
    done += got;
  }
  if (done == static_cast<size_t>(amount)) return SQLITE_OK;
  // SDL2 reports the end and an error alike: the size tells them apart.
  const int64_t size = sdl::get_io_size(seed->stream);
  if (size < 0 || offset + static_cast<int64_t>(done) < size) return SQLITE_IOERR_READ;
  // SQLite requires the missing tail of a short read to be zeroed. With a 4096-byte file, 100
  // bytes asked at offset 4050 yield 46 read, 54 zeros and SHORT_READ.
  std::memset(bytes + done, 0, static_cast<size_t>(amount) - done);
  return SQLITE_IOERR_SHORT_READ;
}

int Write(sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_READONLY; }
int Truncate(sqlite3_file*, sqlite3_int64) { return SQLITE_READONLY; }
// Succeeds because nothing is ever written that would need flushing.
int Sync(sqlite3_file*, int) { return SQLITE_OK; }

int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  auto* seed = reinterpret_cast<SeedFile*>(file);
  if (size == nullptr || seed->stream == nullptr) return SQLITE_IOERR_FSTAT;
  const int64_t streamSize = sdl::get_io_size(seed->stream);
  if (streamSize < 0) return SQLITE_IOERR_FSTAT;
  *size = streamSize;
  return SQLITE_OK;
}

// Locks are granted without being taken: no connection can change the file through this VFS.
int Lock(sqlite3_file*, int) { return SQLITE_OK; }
int Unlock(sqlite3_file*, int) { return SQLITE_OK; }

int CheckReservedLock(sqlite3_file*, int* result) {
  if (result != nullptr) *result = 0;
  return SQLITE_OK;
}

int FileControl(sqlite3_file*, int op, void* argument) {
  switch (op) {
    case SQLITE_FCNTL_LOCKSTATE:
    case SQLITE_FCNTL_HAS_MOVED:
      if (argument != nullptr) *static_cast<int*>(argument) = 0;
      return SQLITE_OK;
    case SQLITE_FCNTL_SIZE_HINT:
      return SQLITE_OK;
    default:
      // The answer SQLite expects for an operation that a VFS does not handle.
      return SQLITE_NOTFOUND;
  }
}

int SectorSize(sqlite3_file*) { return 4096; }
// IMMUTABLE tells SQLite that the file cannot change while open, which lets it skip locking and
// change checks.
int DeviceCharacteristics(sqlite3_file*) { return SQLITE_IOCAP_IMMUTABLE | SQLITE_IOCAP_UNDELETABLE_WHEN_OPEN; }

sqlite3_io_methods FileMethods() {
  sqlite3_io_methods methods{};
  // Version 1 ends before the shared-memory and memory-mapping methods, so SQLite does not look
  // for them.
  methods.iVersion = 1;
  methods.xClose = Close;
  methods.xRead = Read;
  methods.xWrite = Write;
  methods.xTruncate = Truncate;
  methods.xSync = Sync;
  methods.xFileSize = FileSize;
  methods.xLock = Lock;
  methods.xUnlock = Unlock;
  methods.xCheckReservedLock = CheckReservedLock;
  methods.xFileControl = FileControl;
  methods.xSectorSize = SectorSize;
  methods.xDeviceCharacteristics = DeviceCharacteristics;
  return methods;
}
const sqlite3_io_methods kFileMethods = FileMethods();

int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  auto* seed = reinterpret_cast<SeedFile*>(file);
  // SQLite calls xClose after a failed open if pMethods is set, so it stays null until the stream
  // is open.
  seed->base.pMethods = nullptr;
  seed->stream = nullptr;
  // Files that SQLite wants to write, such as journals and temporary files, are refused here.
  const bool readOnly = (flags & SQLITE_OPEN_READONLY) != 0 && (flags & SQLITE_OPEN_READWRITE) == 0;
  if (name == nullptr || !readOnly) return SQLITE_CANTOPEN;
  seed->stream = sdl::io_from_file(name, "rb");
  if (seed->stream == nullptr) return SQLITE_CANTOPEN;
  seed->base.pMethods = &kFileMethods;
  if (outFlags != nullptr) *outFlags = SQLITE_OPEN_READONLY;
  return SQLITE_OK;
}

int Delete(sqlite3_vfs*, const char*, int) { return SQLITE_READONLY; }

int Access(sqlite3_vfs*, const char* name, int check, int* result) {
  if (result == nullptr) return SQLITE_IOERR_ACCESS;
  *result = 0;
  // The answer goes into result, while the return code reports only whether the check itself
  // worked. Nothing is reported as writable.
  if (name == nullptr || check == SQLITE_ACCESS_READWRITE) return SQLITE_OK;
  // Existence is tested by opening the file, since the name may mean something only to SDL.
  if (sdl::IOStream* stream = sdl::io_from_file(name, "rb")) {
    sdl::close_io(stream);
    *result = 1;
  }
  return SQLITE_OK;
}

int FullPathname(sqlite3_vfs*, const char* name, int length, char* out) {
  if (name == nullptr || out == nullptr || length <= 0) return SQLITE_CANTOPEN;
  // The name is passed on unchanged, leaving SDL to resolve relative names. The copy is cut to
  // length and always terminated.
  sqlite3_snprintf(length, out, "%s", name);
  return SQLITE_OK;
}

void* DlOpen(sqlite3_vfs*, const char*) { return nullptr; }
void DlError(sqlite3_vfs*, int length, char* message) {
  if (message != nullptr && length > 0) sqlite3_snprintf(length, message, "Dynamic loading is unsupported");
}
void (*DlSym(sqlite3_vfs*, void*, const char*))(void) { return nullptr; }
void DlClose(sqlite3_vfs*, void*) {}

sqlite3_vfs* DefaultVfs(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

int Randomness(sqlite3_vfs* vfs, int length, char* out) {
  // The default VFS has to receive itself as the first argument, not this one, whose pAppData
  // means something else.
  if (sqlite3_vfs* fallback = DefaultVfs(vfs)) return fallback->xRandomness(fallback, length, out);
  std::memset(out, 0, static_cast<size_t>(length));
  return length;
}

int Sleep(sqlite3_vfs* vfs, int microseconds) {
  if (sqlite3_vfs* fallback = DefaultVfs(vfs)) return fallback->xSleep(fallback, microseconds);
  return microseconds;
}

int CurrentTime(sqlite3_vfs* vfs, double* julianDay) {
  if (sqlite3_vfs* fallback = DefaultVfs(vfs)) return fallback->xCurrentTime(fallback, julianDay);
  *julianDay = 2440587.5;
  return SQLITE_OK;
}

int GetLastError(sqlite3_vfs*, int, char*) { return 0; }

bool Register() {
  // Static because SQLite keeps the pointer after registration.
  static sqlite3_vfs vfs{};
  vfs.iVersion = 1;
  // SQLite allocates this many bytes for each file, so it must cover the stream pointer behind
  // base.
  vfs.szOsFile = static_cast<int>(sizeof(SeedFile));
  vfs.mxPathname = 4096;
  vfs.zName = kPipelineCacheSeedVfsName;
  // Looked up before registering, so it is the platform's VFS that the helpers above fall back on.
  vfs.pAppData = sqlite3_vfs_find(nullptr);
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
  // The 0 keeps this VFS from becoming the default; only connections that name it use it.
  return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
}
}  // namespace

bool register_pipeline_cache_seed_vfs() {
  // Initialised once even with several threads calling. A failure is remembered too and not
  // retried.
  static const bool registered = Register();
  return registered;
}
}  // namespace tessera::gfx
