// SQLite transactions that log under their caller's module.
#include "tessera/gpu/sqlite.h"

namespace tessera::sqlite {
// Shared SQLite helpers: a transaction guard, UTF-8 path conversion and the handling of unreadable
// files. The guard's `active` flag drives its life: set by a successful BEGIN, cleared by a
// successful COMMIT, and otherwise a cue for the destructor to roll back.
Transaction::Transaction(sqlite3* connection, const Module& module, bool immediate) : db(connection), log(module) {
  if (sqlite3_exec(db, immediate ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK) {
    active = true;
  } else {
    log.error("Failed to start transaction: {}", sqlite3_errmsg(db));
  }
}

void Transaction::commit() {
  if (!active) return;
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
    active = false;
  } else {
    // `active` stays true here, so the destructor still rolls back.
    log.error("Failed to commit transaction: {}", sqlite3_errmsg(db));
  }
}

Transaction::~Transaction() {
  if (!active) return;
  if (sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) {
    log.error("Failed to roll back transaction (uh oh?): {}", sqlite3_errmsg(db));
  }
}
}  // namespace tessera::sqlite

namespace tessera {
std::filesystem::path fs_path_from_string(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The `char8_t` type makes the path constructor read UTF-8 instead of the platform's narrow
  // encoding.
  const std::u8string text(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size());
  return std::filesystem::path(text);
}

std::string utf8_path_string(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}
}  // namespace tessera

namespace tessera::sqlite {
bool is_corrupt(int code) {
  // Extended codes keep the primary code in the low byte: 267 & 0xFF is 11, `SQLITE_CORRUPT`.
  const int primary = code & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Close the connection first. If the rename fails, the companions stay untouched.
bool set_aside(const std::filesystem::path& path, const Module& log) {
  std::filesystem::path aside = path;
  aside += ".corrupt";
  std::error_code error;
  std::filesystem::rename(path, aside, error);
  if (error) {
    log.error("Could not move unreadable database '{}' aside: {}", path.string(), error.message());
    return false;
  }
  // The companions are deleted, not renamed, so the new database doesn't meet an old WAL.
  for (const char* suffix : {"-wal", "-shm"}) {
    std::filesystem::path companion = path;
    companion += suffix;
    std::filesystem::remove(companion, error);
  }
  log.warn("Database '{}' is unreadable; moved it to '{}' and starting a new one", path.string(), aside.string());
  return true;
}
}  // namespace tessera::sqlite
