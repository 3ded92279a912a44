// The device blob cache on SQLite: XXH128 keys, zstd values kept only when smaller, rows pruned after 30 days.
#include "tessera/gpu/gpu_cache.h"

#include <xxhash.h>
#include <zstd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

#include "tessera/core/byte_buffer.h"
#include "tessera/core/config.h"
#include "tessera/gpu/sqlite.h"

namespace tessera::webgpu {
namespace {
// Device blobs are looked up and stored in an SQLite table, with each key reduced to a 16-byte
// hash. A load or store takes `cache_mutex`, opens the database on first use through `cache_init`,
// and runs one prepared statement inside a transaction. Loads don't write: a row whose stored day
// isn't today goes into `g_pendingTouches`, and `cache_shutdown` writes those ages before it
// closes the connection. Pruning happens at opening and relies on these ages, so skipping the
// shutdown makes used rows look older than they are.
const Module Log{"tessera::gpu::cache"};

// Compared with the row in `tessera_schema` at opening. Raising it makes existing files get
// deleted and rebuilt empty, so do that whenever the table layout or the meaning of a column
// changes.
constexpr int kSchemaVersion = 4;
constexpr int kVacuumAfterPrunedRows = 256;
constexpr const char* kPragmas = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;";
// The placeholder takes `kSchemaVersion`. Deleting before the insert leaves exactly one version
// row, which the check in `open_cache` reads.
constexpr const char* kSchemaScript =
    "CREATE TABLE IF NOT EXISTS tessera_schema(value INTEGER);\nDROP TABLE IF EXISTS cache;\nCREATE TABLE cache (\n"
    "  key BLOB PRIMARY KEY NOT NULL,\n  value BLOB NOT NULL,\n  size INTEGER NOT NULL,\n"
    "  compressed INTEGER NOT NULL,\n  last_used INTEGER NOT NULL DEFAULT 0\n);\nDELETE FROM tessera_schema;\n"
    "INSERT INTO tessera_schema VALUES ({});";

using KeyHash = std::array<uint8_t, 16>;

// Guards the connection, the statements, `compress_buffer` and the pending touches. The helpers
// below take no lock themselves and expect their caller to hold it.
std::mutex cache_mutex;
sqlite3* db = nullptr;
sqlite3_stmt* load_stmt = nullptr;
sqlite3_stmt* store_stmt = nullptr;
sqlite3_stmt* touch_stmt = nullptr;
// Set when opening fails, so later loads and stores return at once instead of retrying the file
// each time; `cache_shutdown` clears it.
bool cache_broken = false;
ByteBuffer compress_buffer;
std::set<KeyHash> g_pendingTouches;
// The counters change under the mutex but are atomic because `blob_cache_stats` reads them without
// it.
std::atomic<uint64_t> g_lookups{0};
std::atomic<uint64_t> g_hits{0};
std::atomic<uint64_t> g_stores{0};
std::atomic<uint64_t> g_hitBytes{0};

void check(int result) {
  if (result != SQLITE_OK) Log.error("SQLite operation failed: {}", sqlite3_errmsg(db));
}

// The hash's two halves as they lie in memory, low half first.
KeyHash hash_key(const void* key, size_t keySize) {
  // The seed is part of the file format: with another one, the rows already stored could not be
  // found.
  const XXH128_hash_t hash = XXH3_128bits_withSeed(key, keySize, 0);
  KeyHash bytes;
  std::memcpy(bytes.data(), &hash.low64, 8);
  std::memcpy(bytes.data() + 8, &hash.high64, 8);
  return bytes;
}

// With no configured directory the result is the bare file name, relative to the working
// directory. It then has no parent path, and `cache_init` creates no folder.
std::filesystem::path cache_path() {
  return fs_path_from_string(g_config.cacheDirectory != nullptr ? g_config.cacheDirectory : "") / "dawn_cache.db";
}

// Statements are finalized first because `sqlite3_close` refuses a connection that still has some.
// Null statements and a null connection are accepted as no-ops, so this also cleans up after a
// partly failed opening.
void close_connection() {
  for (sqlite3_stmt** statement : {&load_stmt, &store_stmt, &touch_stmt}) {
    check(sqlite3_finalize(*statement));
    *statement = nullptr;
  }
  check(sqlite3_close(db));
  db = nullptr;
}

// Immediate mode takes the write lock before the table is dropped. On an early return the
// transaction's destructor rolls everything back, so no half-made schema remains.
bool create_schema() {
  sqlite::Transaction transaction(db, Log, true);
  if (!transaction.active) {
    Log.error("Failed to open schema transaction: {}", sqlite3_errmsg(db));
    return false;
  }
  std::string message;
  if (sqlite::exec(db, fmt::format(fmt::runtime(kSchemaScript), kSchemaVersion), &message) != SQLITE_OK) {
    Log.error("Failed to create schema: {}", message);
    return false;
  }
  transaction.commit();
  // `commit` clears `active` only when it succeeds, so this is the success result.
  return !transaction.active;
}

void prune_stale_rows() {
  std::string message;
  // On day 19675 `oldest` is 19645: a row last used on day 19645 stays and one from 19644 goes.
  const int64_t oldest = cache_day_number() - kBlobMaxAgeDays;
  if (sqlite::exec(db, fmt::format("DELETE FROM cache WHERE last_used < {}", oldest), &message) != SQLITE_OK) {
    Log.error("Failed to prune stale cache rows: {}", message);
    return;
  }
  // Read before VACUUM runs, while it still refers to the DELETE.
  const int pruned = sqlite3_changes(db);
  if (pruned == 0) return;
  Log.info("Pruned {} stale Dawn cache blobs (unused for {}+ days)", pruned, kBlobMaxAgeDays);
  // Exactly 256 pruned rows don't trigger this; 257 do. VACUUM can't run inside a transaction, so
  // this function must be called outside one. A failure leaves the cache usable.
  if (pruned > kVacuumAfterPrunedRows && sqlite::exec(db, "VACUUM;", &message) != SQLITE_OK) {
    Log.warn("Failed to vacuum Dawn cache after pruning: {}", message);
  }
}

using sqlite::OpenResult;

// Logs the step and sorts the code: a corrupt or non-database file becomes `Unreadable`, which
// lets `cache_init` start anew, and anything else becomes `Failed`.
OpenResult failed_step(int code, const char* what, const std::string& message) {
  Log.error(fmt::runtime(what), message);
  return sqlite::open_failure(code);
}

OpenResult open_file(const std::filesystem::path& path, const char* openFailure) {
  if (sqlite3_open(utf8_path_string(path).c_str(), &db) != SQLITE_OK) {
    Log.error(fmt::runtime(openFailure), sqlite3_errmsg(db));
    return OpenResult::Failed;
  }
  sqlite3_busy_timeout(db, sqlite::kBusyTimeoutMs);
  std::string message;
  const int code = sqlite::exec(db, kPragmas, &message);
  return code == SQLITE_OK ? OpenResult::Open : failed_step(code, "Failed to set pragmas: {}", message);
}

// Call it with the connection closed. The WAL file goes too, as its pages belong to the deleted
// database. Errors are ignored because the companions are often absent.
void remove_database_files(const std::filesystem::path& path) {
  std::error_code ignored;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::path file = path;
    file += suffix;
    std::filesystem::remove(file, ignored);
  }
}

// Opens, checks the schema (recreating the file on a mismatch) or prunes, and prepares the statements. The
// connection stays open on failure.
OpenResult open_cache(const std::filesystem::path& path) {
  if (const OpenResult opened = open_file(path, "Failed to open database: {}"); opened != OpenResult::Open) {
    return opened;
  }
  std::string message;
  int code = sqlite::exec(db, "CREATE TABLE IF NOT EXISTS tessera_schema(value INTEGER);", &message);
  if (code != SQLITE_OK) return failed_step(code, "Failed to create schema table: {}", message);
  // A file without a schema row is new (or was never finished): only another version is a change.
  bool current = false;
  bool other = false;
  // The comparison yields "1" for a match and "0" for another version; a null value also counts as
  // another. With no row both flags stay false, and the file is recreated without the log line.
  code = sqlite::exec(
      db, fmt::format("SELECT value = {} FROM tessera_schema", kSchemaVersion),
      [&](int, char** values, char**) { (values[0] != nullptr && values[0][0] == '1' ? current : other) = true; },
      &message);
  if (code != SQLITE_OK) return failed_step(code, "Failed to check schema table: {}", message);

  if (current) {
    prune_stale_rows();
  } else {
    if (other) Log.info("Dawn cache schema changed; recreating '{}'", path.string());
    close_connection();
    remove_database_files(path);
    if (const OpenResult opened = open_file(path, "Failed to recreate database: {}"); opened != OpenResult::Open) {
      return opened;
    }
    if (!create_schema()) return OpenResult::Failed;
  }

  // Column and parameter order is a contract with `load_row`, `store_row` and `cache_shutdown`,
  // which address them by index. The touch statement takes the day first, then the key.
  const std::pair<const char*, sqlite3_stmt**> statements[] = {
      {"SELECT value, size, compressed, last_used FROM cache WHERE key = ?", &load_stmt},
      {"REPLACE INTO cache (key, value, size, compressed, last_used) VALUES (?, ?, ?, ?, ?)", &store_stmt},
      {"UPDATE cache SET last_used = ? WHERE key = ?", &touch_stmt}};
  for (const auto& [sql, statement] : statements) {
    code = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr);
    if (code != SQLITE_OK) return failed_step(code, "Failed to prepare statement: {}", sqlite3_errmsg(db));
  }
  return OpenResult::Open;
}

// With cache_mutex held. An unreadable file is moved aside once and the cache starts anew.
bool cache_init() {
  if (cache_broken) return false;
  if (db != nullptr) return true;
  Log.report(LOG_DEBUG, "SQLite version {}", sqlite3_libversion());
  const std::filesystem::path path = cache_path();
  Log.report(LOG_DEBUG, "Using dawn cache at {}", path.string());
  std::error_code ignored;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
  OpenResult result = open_cache(path);
  // One retry at most: a second `Unreadable` falls through to the failure branch. The connection
  // is closed before the file is renamed.
  if (result == OpenResult::Unreadable) {
    close_connection();
    if (sqlite::set_aside(path, Log)) result = open_cache(path);
  }
  if (result != OpenResult::Open) {
    Log.error("SQLite DB init failed");
    cache_broken = true;
    close_connection();
    return false;
  }
  Log.report(LOG_DEBUG, "SQLite cache init succeeded");
  return true;
}

// Checks a row before its blob is copied or decompressed. A raw row of size 100 must hold exactly
// 100 bytes; a compressed one must have a zstd frame that declares 100 bytes of content.
bool row_is_valid(const void* stored, int storedLength, int64_t size, int64_t compressed) {
  if (size <= 0 || static_cast<uint64_t>(size) > kMaxBlobSize || stored == nullptr || storedLength <= 0) return false;
  if (compressed == 0) return storedLength == size;
  if (compressed != 1) return false;
  const unsigned long long declared = ZSTD_getFrameContentSize(stored, static_cast<size_t>(storedLength));
  return declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != ZSTD_CONTENTSIZE_ERROR &&
         declared == static_cast<unsigned long long>(size);
}

// Steps the bound load statement; the caller resets it.
size_t load_row(const KeyHash& hash, void* value, size_t valueSize) {
  check(sqlite3_bind_blob(load_stmt, 1, hash.data(), static_cast<int>(hash.size()), SQLITE_STATIC));
  const int step = sqlite3_step(load_stmt);
  if (step == SQLITE_DONE) return 0;
  if (step != SQLITE_ROW) {
    Log.error("Looking up cache key failed: {}", sqlite3_errmsg(db));
    return 0;
  }
  // This pointer belongs to the statement and stays valid until it is stepped or reset, so the
  // copy below must finish before the caller's reset.
  const void* stored = sqlite3_column_blob(load_stmt, 0);
  const int storedLength = sqlite3_column_bytes(load_stmt, 0);
  const int64_t size = sqlite3_column_int64(load_stmt, 1);
  const int64_t compressed = sqlite3_column_int64(load_stmt, 2);
  const int64_t lastUsed = sqlite3_column_int64(load_stmt, 3);
  if (!row_is_valid(stored, storedLength, size, compressed)) {
    Log.error("Ignoring cache entry with inconsistent size or compression metadata");
    return 0;
  }
  // A size query followed by a filling load counts as one hit plus the blob's bytes.
  if (value == nullptr) {
    ++g_hits;
  } else {
    g_hitBytes += static_cast<uint64_t>(size);
  }
  if (lastUsed != cache_day_number()) g_pendingTouches.insert(hash);
  // For a 5000-byte row, a null value or a 4096-byte buffer gets 5000 back and nothing is written.
  // Past this line `valueSize` equals the row's size, which bounds the copy and the decompression.
  if (value == nullptr || valueSize != static_cast<size_t>(size)) return static_cast<size_t>(size);
  if (compressed == 0) {
    std::memcpy(value, stored, valueSize);
    return valueSize;
  }
  const size_t written = ZSTD_decompress(value, valueSize, stored, static_cast<size_t>(storedLength));
  if (ZSTD_isError(written)) {
    Log.error("zstd decompression error: {}", ZSTD_getErrorName(written));
    return 0;
  }
  if (written != valueSize) {
    Log.error("zstd decompression size mismatch: expected {}, got {}", valueSize, written);
    return 0;
  }
  return valueSize;
}

void store_row(const KeyHash& hash, const void* value, size_t valueSize) {
  sqlite::Transaction transaction(db, Log, true);
  if (!transaction.active) {
    Log.error("Failed to open store transaction");
    return;
  }
  // The worst-case compressed size, so that compression can't run out of room even on
  // incompressible data.
  const size_t bound = ZSTD_compressBound(valueSize);
  if (ZSTD_isError(bound)) {
    Log.error("Failed to calculate ZSTD_compressBound: {}", ZSTD_getErrorName(bound));
    return;
  }
  compress_buffer.length = 0;
  compress_buffer.append_uninitialized(bound);
  const size_t compressedSize = ZSTD_compress(compress_buffer.data, bound, value, valueSize, 0);
  if (ZSTD_isError(compressedSize)) {
    Log.error("ZSTD compression error: {}", ZSTD_getErrorName(compressedSize));
    return;
  }
  // A tie is stored raw: 1000 bytes that compress to 1000 keep the original with flag 0, while 999
  // would be stored with flag 1. Column `size` holds the uncompressed length either way.
  const bool keepCompressed = compressedSize < valueSize;
  const void* stored = keepCompressed ? compress_buffer.data : value;
  const size_t storedSize = keepCompressed ? compressedSize : valueSize;
  check(sqlite3_bind_blob(store_stmt, 1, hash.data(), static_cast<int>(hash.size()), SQLITE_STATIC));
  check(sqlite3_bind_blob64(store_stmt, 2, stored, storedSize, SQLITE_STATIC));
  check(sqlite3_bind_int64(store_stmt, 3, static_cast<int64_t>(valueSize)));
  check(sqlite3_bind_int(store_stmt, 4, keepCompressed ? 1 : 0));
  check(sqlite3_bind_int64(store_stmt, 5, cache_day_number()));
  ++g_stores;
  if (sqlite3_step(store_stmt) != SQLITE_DONE) {
    Log.error("Failed to insert row: {}", sqlite3_errmsg(db));
    check(sqlite3_reset(store_stmt));
    return;
  }
  // The statement must be reset before it can be bound again.
  check(sqlite3_reset(store_stmt));
  // The blob was bound without a copy, so this drops the statement's pointer to the caller's
  // memory or the shared buffer.
  check(sqlite3_bind_null(store_stmt, 2));
  check(sqlite3_bind_null(store_stmt, 4));
  transaction.commit();
}
}  // namespace

int64_t cache_day_number() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return seconds / 86400;
}

size_t load_from_cache(const void* key, size_t keySize, void* value, size_t valueSize, void*) {
  std::lock_guard lock(cache_mutex);
  if (!cache_init()) return 0;
  // A deferred, read-only transaction. It is never committed; the destructor's rollback ends it
  // with nothing to lose.
  sqlite::Transaction transaction(db, Log, false);
  if (!transaction.active) {
    Log.error("Failed to open load transaction");
    return 0;
  }
  // Size queries alone count as lookups, matching how `load_row` counts hits.
  if (value == nullptr) ++g_lookups;
  const size_t result = load_row(hash_key(key, keySize), value, valueSize);
  sqlite3_reset(load_stmt);
  return result;
}

void store_to_cache(const void* key, size_t keySize, const void* value, size_t valueSize, void*) {
  std::lock_guard lock(cache_mutex);
  if (!cache_init()) return;
  // Loads refuse such rows, so storing them would only waste space.
  if (valueSize == 0 || valueSize > kMaxBlobSize) {
    Log.warn("Not caching a blob of {} bytes (limit {} bytes)", valueSize, kMaxBlobSize);
    return;
  }
  store_row(hash_key(key, keySize), value, valueSize);
}

void cache_shutdown() {
  std::lock_guard lock(cache_mutex);
  compress_buffer.reset();
  if (!g_pendingTouches.empty() && db != nullptr && touch_stmt != nullptr) {
    sqlite::Transaction transaction(db, Log, true);
    if (!transaction.active) Log.error("Failed to open touch transaction");
    const int64_t today = cache_day_number();
    // Without a transaction the loop runs over an empty set, and the commit below does nothing.
    for (const KeyHash& hash : transaction.active ? g_pendingTouches : std::set<KeyHash>{}) {
      check(sqlite3_bind_int64(touch_stmt, 1, today));
      check(sqlite3_bind_blob(touch_stmt, 2, hash.data(), static_cast<int>(hash.size()), SQLITE_STATIC));
      if (sqlite3_step(touch_stmt) != SQLITE_DONE) Log.error("Failed to refresh cache row age: {}", sqlite3_errmsg(db));
      sqlite3_reset(touch_stmt);
    }
    transaction.commit();
  }
  // Cleared even if the writes failed; those rows keep their older day and may be pruned sooner.
  g_pendingTouches.clear();
  if (db != nullptr) close_connection();
  // The next start tries its folder again.
  cache_broken = false;
}

BlobCacheStats blob_cache_stats() { return {g_lookups.load(), g_hits.load(), g_stores.load(), g_hitBytes.load()}; }
}  // namespace tessera::webgpu
