// The pipeline cache database: rows of configuration bytes keyed by type and handle, written by one thread.
#include "tessera/pipeline_cache/pipeline_cache_db.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tessera/core/config.h"
#include "tessera/gpu/sqlite.h"
#include "tessera/pipeline_cache/pipeline_cache_seed_vfs.h"
#include "tessera/pipelines/pipeline_handle.h"

namespace tessera::gfx {
namespace {
// Keeps pipeline configurations in an SQLite file between runs. Opening creates the schema and
// merges the bundled seed; pruning and loading then use the connection on the calling thread. Once
// started, the writer thread drains queued upserts and removals in batched transactions. The
// writer mutex guards the queues and hash sets but not the connection or its statements, so
// pruning and loading belong before the writer starts. A failed write batch or load read closes
// the database and leaves the broken flag set, and the enqueue functions then return at once until
// shutdown clears it.
const Module Log{"tessera::gfx::pipeline_cache"};

constexpr const char* kSeedFileName = "initial_pipeline_cache.db";
// Dropping the table first means that a change of schema version discards all stored rows. The
// script leaves exactly one row in tessera_schema, which is what kSchemaCheck looks for.
constexpr const char* kTableScript =
    "DROP TABLE IF EXISTS pipeline_cache;\nCREATE TABLE pipeline_cache (\n  type INTEGER NOT NULL,\n"
    "  hash INTEGER NOT NULL,\n  config_version INTEGER NOT NULL,\n  config_size INTEGER NOT NULL,\n"
    "  config BLOB NOT NULL,\n  first_frame_used INTEGER NOT NULL,\n  PRIMARY KEY (type, hash)\n);\n"
    "CREATE INDEX pipeline_cache_load_order_idx\n  ON pipeline_cache(type, config_version, first_frame_used);\n"
    "DELETE FROM tessera_schema;\nINSERT INTO tessera_schema VALUES ({});";
constexpr const char* kSchemaCheck = "SELECT 1 FROM tessera_schema WHERE value = {}";
// The index starts with the two filtered columns and continues with first_frame_used, so rows can
// be read in this order without a sort. Equal first frames fall back to rowid.
constexpr const char* kLoadSql =
    "SELECT hash, config, first_frame_used FROM pipeline_cache WHERE type = ? AND config_version = ? ORDER BY "
    "first_frame_used ASC, rowid ASC";
// A conflict replaces the version, size and bytes but keeps the earlier first frame: a stored 40
// and a new 12 give 12, and so do a stored 12 and a new 40.
constexpr const char* kUpsertSql =
    "INSERT INTO pipeline_cache (type, hash, config_version, config_size, config, first_frame_used) VALUES (?, ?, ?, "
    "?, ?, ?) ON CONFLICT(type, hash) DO UPDATE SET config_version = excluded.config_version, config_size = "
    "excluded.config_size, config = excluded.config, first_frame_used = MIN(pipeline_cache.first_frame_used, "
    "excluded.first_frame_used)";
constexpr const char* kDeleteSql = "DELETE FROM pipeline_cache WHERE type = ? AND hash = ?";

// The two columns of the table's primary key, so one removal matches at most one row.
struct Removal {
  uint8_t type;
  uint64_t hash;
};

// One row as written: a queued write or a seed row.
struct RowView {
  int64_t type;
  uint64_t hash;
  int64_t configVersion;
  // Borrowed bytes. For a seed row they belong to SQLite and last only until its statement is
  // stepped again.
  std::span<const uint8_t> config;
  int64_t firstFrame;
};

// Null while closed. The thread that opened it uses it first, then the writer thread.
sqlite3* g_pipelineCacheDb = nullptr;
sqlite3_stmt* g_pipelineCacheLoadStmt = nullptr;
sqlite3_stmt* g_pipelineCacheUpsertStmt = nullptr;
// Read by the enqueueing threads without the writer mutex.
std::atomic<bool> g_pipelineCacheBroken{false};
// Set only once the schema and both statements are ready, and cleared by close_database().
std::atomic<bool> g_pipelineCacheOpen{false};
std::deque<PipelineCacheWrite> g_pipelineCacheWriteQueue;
std::vector<Removal> g_pipelineCacheRemovals;
// Hashes now in the write queue, guarded by the writer mutex. The type is not needed beside the
// hash, because the hash is already seeded with it.
std::unordered_set<uint64_t> g_pipelineCachePendingWrites;
// Configurations whose pipeline could not be built this run: their rows are never written again.
std::unordered_set<uint64_t> g_pipelineCacheUnbuildable;
std::mutex g_pipelineCacheWriterMutex;
std::condition_variable g_pipelineCacheWriterCv;
bool g_pipelineCacheWriterStop = false;
std::thread g_pipelineCacheWriterThread;

// Returns a copy, since SQLite may overwrite its own message on the next call.
std::string errmsg() { return sqlite3_errmsg(g_pipelineCacheDb); }

// pipelineCacheDirectory wins over cacheDirectory, which is used only when the first is null.
std::filesystem::path database_path() {
  const char* directory = g_config.pipelineCacheDirectory != nullptr ? g_config.pipelineCacheDirectory
                                                                     : g_config.cacheDirectory;
  return fs_path_from_string(directory != nullptr ? directory : "") / "pipeline_cache.db";
}

// Built as a plain string because it travels through the seed VFS to SDL as a file name. A base of
// "data" gives "data/initial_pipeline_cache.db", and "data/" gives the same without a second
// separator.
std::string seed_path() {
  const std::string directory = g_config.baseDirectory != nullptr ? g_config.baseDirectory : "";
  if (directory.empty()) return kSeedFileName;
  const char last = directory.back();
  return directory + (last == '/' || last == '\\' ? "" : "/") + kSeedFileName;
}

// Statements are finalized before the close, because sqlite3_close refuses a connection that still
// has some. Finalizing or closing null does nothing, so this also works after a half-finished
// opening or when called twice.
void close_database() {
  sqlite3_finalize(g_pipelineCacheLoadStmt);
  sqlite3_finalize(g_pipelineCacheUpsertStmt);
  g_pipelineCacheLoadStmt = g_pipelineCacheUpsertStmt = nullptr;
  sqlite3_close(g_pipelineCacheDb);
  g_pipelineCacheDb = nullptr;
  g_pipelineCacheOpen = false;
}

// Logs the message and maps the SQLite code to an OpenResult, from which
// prepare_pipeline_cache_db() decides whether the file is to be set aside.
sqlite::OpenResult fail(int code, const char* format, const std::string& message) {
  Log.error(fmt::runtime(format), message);
  return sqlite::open_failure(code);
}

// Checks the version and rebuilds the table in one transaction, so that a failure between the two
// does not leave a dropped table or a missing version row behind.
sqlite::OpenResult create_schema() {
  sqlite::Transaction transaction(g_pipelineCacheDb, Log, true);
  if (!transaction.active) {
    Log.error("Failed to begin pipeline cache schema transaction");
    return sqlite::open_failure(sqlite3_extended_errcode(g_pipelineCacheDb));
  }
  std::string message;
  int code = sqlite::exec(g_pipelineCacheDb, "CREATE TABLE IF NOT EXISTS tessera_schema(value INTEGER);", &message);
  if (code != SQLITE_OK) return fail(code, "Failed to create pipeline cache schema table: {}", message);
  bool current = false;
  code = sqlite::exec(
      g_pipelineCacheDb, fmt::format(fmt::runtime(kSchemaCheck), PipelineCacheSchema),
      [&](int, char**, char**) { current = true; }, &message);
  if (code != SQLITE_OK) return fail(code, "Failed to read pipeline cache schema version: {}", message);
  if (!current) {
    code = sqlite::exec(g_pipelineCacheDb, fmt::format(fmt::runtime(kTableScript), PipelineCacheSchema), &message);
    if (code != SQLITE_OK) return fail(code, "Failed to initialize pipeline cache schema: {}", message);
  }
  transaction.commit();
  // A transaction still active after commit() was not committed.
  return transaction.active ? sqlite::OpenResult::Failed : sqlite::OpenResult::Open;
}

// Leaves the connection open on failure.
sqlite::OpenResult open_database(const std::filesystem::path& path) {
  // SQLite usually hands back a connection even when opening fails. That is why the message can be
  // read from it and why the caller still has to close it.
  if (sqlite3_open(utf8_path_string(path).c_str(), &g_pipelineCacheDb) != SQLITE_OK) {
    Log.error("Failed to open pipeline cache database: {}", errmsg());
    return sqlite::OpenResult::Failed;
  }
  // Set before the first statement, so that a lock held by another connection makes the statements
  // below wait instead of failing at once.
  sqlite3_busy_timeout(g_pipelineCacheDb, sqlite::kBusyTimeoutMs);
  std::string message;
  // sqlite3_open reads nothing from the file yet, so a file that is not a database tends to show
  // up here. With WAL, NORMAL may lose the last commits on a power cut but does not corrupt the
  // file.
  const int code = sqlite::exec(g_pipelineCacheDb, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", &message);
  if (code != SQLITE_OK) return fail(code, "Failed to set pipeline cache pragmas: {}", message);
  if (const sqlite::OpenResult schema = create_schema(); schema != sqlite::OpenResult::Open) return schema;
  // Both statements name pipeline_cache, so they can be prepared only after create_schema() has
  // made the table.
  if (sqlite3_prepare_v3(g_pipelineCacheDb, kLoadSql, -1, SQLITE_PREPARE_PERSISTENT, &g_pipelineCacheLoadStmt,
                         nullptr) != SQLITE_OK) {
    return fail(SQLITE_ERROR, "Failed to prepare pipeline cache load statement: {}", errmsg());
  }
  if (sqlite3_prepare_v3(g_pipelineCacheDb, kUpsertSql, -1, SQLITE_PREPARE_PERSISTENT, &g_pipelineCacheUpsertStmt,
                         nullptr) != SQLITE_OK) {
    return fail(SQLITE_ERROR, "Failed to prepare pipeline cache upsert statement: {}", errmsg());
  }
  return sqlite::OpenResult::Open;
}

// Shared by the writer and the seed merge. Success and failure alike leave the statement reset and
// unbound for the next row.
bool write_row(const RowView& row) {
  sqlite3_stmt* statement = g_pipelineCacheUpsertStmt;
  const auto failed = [&](const char* format) {
    // The message is read before the reset, while it still describes the call that failed.
    Log.error(fmt::runtime(format), errmsg());
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return false;
  };
  if (sqlite3_bind_int64(statement, 1, row.type) != SQLITE_OK) return failed("Failed to bind pipeline cache type: {}");
  // SQLite integers are signed, so the hash keeps its bits but may change its value:
  // 0xFFFFFFFFFFFFFFFF is stored as -1, and loading casts it back.
  if (sqlite3_bind_int64(statement, 2, static_cast<int64_t>(row.hash)) != SQLITE_OK) {
    return failed("Failed to bind pipeline cache hash: {}");
  }
  if (sqlite3_bind_int64(statement, 3, row.configVersion) != SQLITE_OK) {
    return failed("Failed to bind pipeline cache config version: {}");
  }
  if (sqlite3_bind_int64(statement, 4, static_cast<int64_t>(row.config.size())) != SQLITE_OK) {
    return failed("Failed to bind pipeline cache config size: {}");
  }
  // SQLITE_TRANSIENT makes SQLite take its own copy, so the bytes need to live only for this call.
  if (sqlite3_bind_blob64(statement, 5, row.config.data(), row.config.size(), SQLITE_TRANSIENT) != SQLITE_OK) {
    return failed("Failed to bind pipeline cache config blob: {}");
  }
  if (sqlite3_bind_int64(statement, 6, row.firstFrame) != SQLITE_OK) {
    return failed("Failed to bind pipeline cache first-frame-used: {}");
  }
  if (sqlite3_step(statement) != SQLITE_DONE) return failed("Failed to upsert pipeline cache row: {}");
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return true;
}

// Passes a view of the queued bytes, so the write has to outlive the call; write_batch() holds it
// in its deque.
bool write_pipeline_cache_record(const PipelineCacheWrite& write) {
  return write_row({write.type, write.hash, write.configVersion, {write.config.data, write.config.length},
                    write.firstFrame});
}

// Inside the caller's transaction.
bool delete_rows(const std::vector<Removal>& removals) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(g_pipelineCacheDb, kDeleteSql, -1, &statement, nullptr) != SQLITE_OK) {
    Log.error("Failed to prepare pipeline cache delete statement: {}", errmsg());
    return false;
  }
  bool ok = true;
  for (const Removal& removal : removals) {
    sqlite3_bind_int64(statement, 1, removal.type);
    sqlite3_bind_int64(statement, 2, static_cast<int64_t>(removal.hash));
    if (sqlite3_step(statement) != SQLITE_DONE) {
      Log.error("Failed to delete pipeline cache row: {}", errmsg());
      ok = false;
      // Leaves the loop rather than the function, so that the statement is still finalized below.
      break;
    }
    // A stepped statement has to be reset before it accepts new bindings.
    sqlite3_reset(statement);
  }
  sqlite3_finalize(statement);
  return ok;
}

// A seed row that can be merged as it stands.
bool seed_row_is_valid(sqlite3_stmt* rows) {
  // Only the shape of the row is judged here. The size expected for its type, the content hash and
  // the version inside the bytes are checked by row_problem() at loading.
  const int64_t type = sqlite3_column_int64(rows, 0);
  const int64_t version = sqlite3_column_int64(rows, 2);
  const int64_t size = sqlite3_column_int64(rows, 3);
  const int64_t firstFrame = sqlite3_column_int64(rows, 5);
  // The blob is asked for before its byte count, the order SQLite recommends. A blob of length
  // zero also comes back as null.
  const bool hasBlob = sqlite3_column_blob(rows, 4) != nullptr;
  // An empty configuration would break the upsert's NOT NULL and with it the whole database.
  return type >= 0 && type <= 255 && version >= 0 && size > 0 && hasBlob &&
         size == sqlite3_column_bytes(rows, 4) && firstFrame >= 0 && firstFrame <= 0xFFFFFFFFll;
}

// Runs once per opening. Merging the same seed again is harmless, since the upsert finds the
// existing rows. A seed that is absent, outdated or unreadable leaves the database usable; only
// trouble on the database's own side aborts it.
void seed_pipeline_cache() {
  if (g_pipelineCacheDb == nullptr || g_pipelineCacheBroken || g_pipelineCacheUpsertStmt == nullptr) return;
  if (!register_pipeline_cache_seed_vfs()) {
    Log.warn("Failed to register SDL pipeline cache seed VFS");
    return;
  }
  const std::string path = seed_path();
  sqlite3* seed = nullptr;
  if (sqlite3_open_v2(path.c_str(), &seed, SQLITE_OPEN_READONLY | SQLITE_OPEN_PRIVATECACHE,
                      kPipelineCacheSeedVfsName) != SQLITE_OK) {
    // A failed open can still have allocated a connection, which has to be released.
    sqlite3_close(seed);
    Log.info("No bundled initial pipeline cache found at '{}'", path);
    return;
  }
  // Rows go before the connection that owns them. Null is accepted for exits before the query is
  // prepared.
  const auto closeSeed = [&](sqlite3_stmt* rows) {
    sqlite3_finalize(rows);
    sqlite3_close(seed);
  };
  bool current = false;
  std::string message;
  if (sqlite::exec(
          seed, fmt::format(fmt::runtime(kSchemaCheck), PipelineCacheSchema),
          [&](int, char**, char**) { current = true; }, &message) != SQLITE_OK) {
    Log.warn("Failed to read bundled pipeline cache schema from '{}': {}", path, message);
    return closeSeed(nullptr);
  }
  // An outdated seed is ignored as a whole; unlike the database itself, it is not rebuilt.
  if (!current) {
    Log.warn("Bundled pipeline cache '{}' does not use schema version {}", path, PipelineCacheSchema);
    return closeSeed(nullptr);
  }
  sqlite3_stmt* rows = nullptr;
  if (sqlite3_prepare_v2(seed,
                         "SELECT type, hash, config_version, config_size, config, first_frame_used FROM pipeline_cache",
                         -1, &rows, nullptr) != SQLITE_OK) {
    Log.warn("Failed to read bundled pipeline cache rows from '{}': {}", path, sqlite3_errmsg(seed));
    return closeSeed(rows);
  }
  uint32_t merged = 0;
  uint32_t skipped = 0;
  bool writeFailed = false;
  bool readFailed = false;
  {
    // One transaction for the whole seed: either every valid row is merged or none is.
    sqlite::Transaction transaction(g_pipelineCacheDb, Log, true);
    if (!transaction.active) {
      Log.error("Failed to begin pipeline cache seed transaction");
      closeSeed(rows);
      pipeline_cache_abort();
      return;
    }
    int step;
    while ((step = sqlite3_step(rows)) == SQLITE_ROW) {
      if (!seed_row_is_valid(rows)) {
        ++skipped;
        continue;
      }
      const auto* config = static_cast<const uint8_t*>(sqlite3_column_blob(rows, 4));
      const RowView row{sqlite3_column_int64(rows, 0), static_cast<uint64_t>(sqlite3_column_int64(rows, 1)),
                        sqlite3_column_int64(rows, 2),
                        {config, static_cast<size_t>(sqlite3_column_bytes(rows, 4))},
                        sqlite3_column_int64(rows, 5)};
      if (!write_row(row)) {
        writeFailed = true;
        break;
      }
      ++merged;
    }
    // After a failed write, step still holds SQLITE_ROW from the row being merged, so writeFailed
    // is tested first to keep that from being reported as a read error.
    if (!writeFailed && step != SQLITE_DONE) {
      readFailed = true;
      Log.warn("Failed while reading bundled pipeline cache rows from '{}': {}", path, sqlite3_errmsg(seed));
    }
    if (!writeFailed && !readFailed) transaction.commit();
  }
  closeSeed(rows);
  // Done after the block so that the transaction object is gone before the connection is closed.
  if (writeFailed) return pipeline_cache_abort();
  if (!readFailed) {
    Log.info("Seeded pipeline cache from '{}' ({} rows merged, {} rows skipped)", path, merged, skipped);
  }
}

// Why a loaded row cannot be used, or empty when it can.
std::string row_problem(const PipelineCacheEntryType& entryType, uint64_t hash, std::span<const uint8_t> config,
                        int64_t firstFrame) {
  // The size comes first: it turns away empty rows before the version is copied out of the bytes
  // below.
  if (config.size() != entryType.configSize) {
    return fmt::format("Skipping cached pipeline configuration of {} bytes (expected {})", config.size(),
                       entryType.configSize);
  }
  // The hash is the row's key, so bytes that changed since they were stored no longer match it.
  if (pipeline_config_hash(entryType.type, config) != hash) {
    return "Skipping cached pipeline configuration with mismatched content hash";
  }
  // A configuration begins with its 32-bit version. It is copied out because a blob pointer
  // promises no alignment for a uint32_t.
  uint32_t version = 0;
  std::memcpy(&version, config.data(), sizeof(version));
  if (version != entryType.configVersion) {
    return fmt::format("Skipping cached pipeline configuration of version {} in a row of version {}", version,
                       entryType.configVersion);
  }
  // The loader narrows this value to 32 bits, so anything outside that range is refused first.
  if (firstFrame < 0 || firstFrame > 0xFFFFFFFFll) {
    return fmt::format("Skipping cached pipeline configuration with first frame {}", firstFrame);
  }
  // Optional and last, so the type's own check sees only bytes of the right size, hash and
  // version.
  if (entryType.validate && !entryType.validate(config)) {
    return entryType.type == ShaderType::Gx ? "Skipping invalid cached GX pipeline configuration"
                                            : "Skipping invalid cached clear pipeline configuration";
  }
  return {};
}

// Rows that would fail at every start are deleted once.
void remove_refused_rows(const std::vector<Removal>& refused) {
  // A failure here does not abort the database: the rows stay and are refused again at the next
  // load.
  if (refused.empty()) return;
  sqlite::Transaction transaction(g_pipelineCacheDb, Log, true);
  if (!transaction.active || !delete_rows(refused)) return;
  transaction.commit();
  if (!transaction.active) Log.info("Removed {} unusable pipeline cache rows", refused.size());
}

// One batch in one transaction; false when it had to be rolled back.
bool write_batch(const std::deque<PipelineCacheWrite>& writes, const std::vector<Removal>& removals) {
  sqlite::Transaction transaction(g_pipelineCacheDb, Log, true);
  if (!transaction.active) {
    Log.error("Failed to begin pipeline cache write transaction");
    return false;
  }
  for (const PipelineCacheWrite& write : writes) {
    // Returning early leaves the whole batch uncommitted, including rows already upserted.
    if (!write_pipeline_cache_record(write)) return false;
  }
  // The order of writes and removals does not matter within a batch:
  // enqueue_pipeline_cache_removal() takes the hash's write out of the queue and blocks later
  // ones, so no batch holds both for one hash.
  if (!removals.empty() && !delete_rows(removals)) return false;
  transaction.commit();
  return !transaction.active;
}

// Takes everything queued under the lock, then writes it without the lock, so enqueueing threads
// do not wait for the disk.
void pipeline_cache_writer() {
  for (;;) {
    std::deque<PipelineCacheWrite> writes;
    std::vector<Removal> removals;
    {
      std::unique_lock lock(g_pipelineCacheWriterMutex);
      g_pipelineCacheWriterCv.wait(lock, [] {
        return g_pipelineCacheWriterStop || !g_pipelineCacheWriteQueue.empty() || !g_pipelineCacheRemovals.empty();
      });
      // Reached with both queues empty only when stopping. A stop with work still queued goes on
      // to write it and returns on the next round.
      if (g_pipelineCacheWriteQueue.empty() && g_pipelineCacheRemovals.empty()) return;
      writes.swap(g_pipelineCacheWriteQueue);
      removals.swap(g_pipelineCacheRemovals);
      // These hashes have left the queue, so a new write of one of them joins the next batch
      // instead of being dropped as a duplicate.
      g_pipelineCachePendingWrites.clear();
    }
    // The batch is lost, and so is the database for this run. The thread ends but stays joinable
    // until shutdown joins it.
    if (!write_batch(writes, removals)) {
      pipeline_cache_abort();
      return;
    }
  }
}

bool accepting_writes() { return g_pipelineCacheOpen && !g_pipelineCacheBroken; }
}  // namespace

// Uses the same function as the pipeline handles, so a stored hash is the handle under which the
// pipeline is requested.
uint64_t pipeline_config_hash(ShaderType type, std::span<const uint8_t> config) {
  return pipeline_handle(type, config.data(), config.size());
}

bool prepare_pipeline_cache_db() {
  if (g_pipelineCacheBroken) return false;
  // Already open: returns without merging the seed again.
  if (g_pipelineCacheDb != nullptr) return true;
  const std::filesystem::path path = database_path();
  std::error_code ignored;
  // The error is ignored because a directory that could not be made shows up as a failed open
  // below.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
  sqlite::OpenResult result = open_database(path);
  // The connection is closed before the file is set aside, then opening is tried once more. A
  // second failure of whatever kind aborts.
  if (result == sqlite::OpenResult::Unreadable) {
    close_database();
    if (sqlite::set_aside(path, Log)) result = open_database(path);
  }
  if (result != sqlite::OpenResult::Open) {
    pipeline_cache_abort();
    return false;
  }
  g_pipelineCacheOpen = true;
  seed_pipeline_cache();
  // The seed merge may have aborted the database, so the flag is read again.
  return !g_pipelineCacheBroken;
}

// The flag is raised before closing, so accepting_writes() already refuses while the connection
// goes away. Only shutdown_pipeline_cache_db() clears it.
void pipeline_cache_abort() {
  g_pipelineCacheBroken = true;
  close_database();
}

bool prune_pipeline_cache(ShaderType type, uint32_t configVersion) {
  if (!accepting_writes()) return false;
  std::string message;
  // Rows of a newer version survive: with configVersion 5, version 4 is deleted and version 6
  // stays, though loading selects only version 5. Both inserted values are integers, so they need
  // no quoting.
  const std::string sql = fmt::format("DELETE FROM pipeline_cache WHERE type = {} AND config_version < {}",
                                      static_cast<int>(type), configVersion);
  if (sqlite::exec(g_pipelineCacheDb, sql, &message) == SQLITE_OK) return true;
  Log.error(fmt::runtime(type == ShaderType::Clear ? "Failed to prune clear pipeline cache rows: {}"
                                                    : "Failed to prune GX pipeline cache rows: {}"),
            message);
  pipeline_cache_abort();
  return false;
}

void load_pipeline_cache_entries(const PipelineCacheEntryType& entryType) {
  if (!accepting_writes()) return;
  sqlite3_stmt* statement = g_pipelineCacheLoadStmt;
  if (sqlite3_bind_int64(statement, 1, static_cast<int>(entryType.type)) != SQLITE_OK) {
    Log.error("Failed to bind pipeline cache load type: {}", errmsg());
    return pipeline_cache_abort();
  }
  if (sqlite3_bind_int64(statement, 2, entryType.configVersion) != SQLITE_OK) {
    Log.error("Failed to bind pipeline cache load config version: {}", errmsg());
    return pipeline_cache_abort();
  }
  // Collected during the read and deleted after the statement is reset, so the table is not
  // changed under an open cursor.
  std::vector<Removal> refused;
  int step;
  while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
    const auto hash = static_cast<uint64_t>(sqlite3_column_int64(statement, 0));
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement, 1));
    // A null blob becomes an empty span, which row_problem() refuses by its size.
    const std::span<const uint8_t> config(bytes, bytes != nullptr ? sqlite3_column_bytes(statement, 1) : 0);
    const int64_t firstFrame = sqlite3_column_int64(statement, 2);
    std::string problem = row_problem(entryType, hash, config, firstFrame);
    if (problem.empty()) {
      try {
        // The span points into SQLite's memory and ends with the next step, so the request must
        // copy whatever it keeps.
        entryType.request(hash, config, static_cast<uint32_t>(firstFrame));
      } catch (const std::exception& error) {
        problem = fmt::format("Skipping cached pipeline configuration 0x{:x}: {}", hash, error.what());
      }
    }
    if (problem.empty()) continue;
    Log.warn("{}", problem);
    refused.push_back({static_cast<uint8_t>(entryType.type), hash});
  }
  const bool readFailed = step != SQLITE_DONE;
  // Logged before the reset, while the message still belongs to the failed step.
  if (readFailed) Log.error("Failed to read pipeline cache rows: {}", errmsg());
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  if (readFailed) return pipeline_cache_abort();
  remove_refused_rows(refused);
}

void start_pipeline_cache_writer() {
  // A second call while the writer exists does nothing; assigning over a joinable std::thread
  // would terminate the program.
  if (!accepting_writes() || g_pipelineCacheWriterThread.joinable()) return;
  g_pipelineCacheWriterStop = false;
  g_pipelineCacheWriterThread = std::thread(pipeline_cache_writer);
}

// Writes made after opening but before the writer starts simply wait in the queue, and its first
// wait finds them.
void enqueue_pipeline_cache_write(PipelineCacheWrite write) {
  if (!accepting_writes()) return;
  {
    std::lock_guard lock(g_pipelineCacheWriterMutex);
    if (g_pipelineCacheUnbuildable.contains(write.hash)) return;
    if (!g_pipelineCachePendingWrites.insert(write.hash).second) return;
    g_pipelineCacheWriteQueue.push_back(std::move(write));
  }
  // Notified after unlocking, so the woken writer does not run straight into a held mutex.
  g_pipelineCacheWriterCv.notify_one();
}

void enqueue_pipeline_cache_removal(ShaderType type, uint64_t hash) {
  if (!accepting_writes()) return;
  {
    std::lock_guard lock(g_pipelineCacheWriterMutex);
    // Marking the hash, dropping its queued write and queueing the removal happen under one lock,
    // so no write of it can slip in between. A write the writer has already taken is undone by the
    // removal in a later batch.
    g_pipelineCacheUnbuildable.insert(hash);
    std::erase_if(g_pipelineCacheWriteQueue, [&](const PipelineCacheWrite& write) { return write.hash == hash; });
    g_pipelineCachePendingWrites.erase(hash);
    g_pipelineCacheRemovals.push_back({static_cast<uint8_t>(type), hash});
  }
  g_pipelineCacheWriterCv.notify_one();
}

void shutdown_pipeline_cache_db() {
  {
    std::lock_guard lock(g_pipelineCacheWriterMutex);
    // Set under the mutex; otherwise the writer could test its condition just before the change,
    // then sleep through the notification.
    g_pipelineCacheWriterStop = true;
  }
  g_pipelineCacheWriterCv.notify_all();
  // Joining lets the writer finish its queue and guarantees that it no longer uses the connection
  // closed below.
  if (g_pipelineCacheWriterThread.joinable()) g_pipelineCacheWriterThread.join();
  {
    std::lock_guard lock(g_pipelineCacheWriterMutex);
    // Anything left was queued without a running writer, for example after a failed batch.
    g_pipelineCacheWriteQueue.clear();
    g_pipelineCacheRemovals.clear();
    g_pipelineCachePendingWrites.clear();
    g_pipelineCacheUnbuildable.clear();
    g_pipelineCacheWriterStop = false;
  }
  // Raised while closing so that enqueueing threads are turned away, then cleared so that a later
  // prepare can open the database again.
  g_pipelineCacheBroken = true;
  close_database();
  g_pipelineCacheBroken = false;
}
}  // namespace tessera::gfx
