// Transactions and row-callback execution shared by the renderer's SQLite databases.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>

#include "tessera/core/logging.h"

namespace tessera::sqlite {
// Begins a transaction on construction and rolls it back on destruction unless committed. Test `active` right
// after construction: false means it could not begin and nothing may run under it.
struct Transaction {
  sqlite3* db;
  const Module& log;
  bool active = false;

  Transaction(sqlite3* connection, const Module& module, bool immediate);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void commit();
};

// Runs `sql` with sqlite3_exec, calling `onRow(columnCount, values, names)` once per result row; the statement
// always runs to its end. `errorMessage`, when given, receives SQLite's text of a failure.
template <typename OnRow>
int exec(sqlite3* db, const std::string& sql, OnRow&& onRow, std::string* errorMessage = nullptr) {
  using Callable = std::remove_reference_t<OnRow>;
  char* message = nullptr;
  const int result = sqlite3_exec(
      db, sql.c_str(),
      [](void* user, int columns, char** values, char** names) -> int {
        (*static_cast<Callable*>(user))(columns, values, names);
        return 0;
      },
      &onRow, &message);
  if (errorMessage != nullptr) *errorMessage = message != nullptr ? message : "";
  sqlite3_free(message);
  return result;
}

// Runs statements that return no rows of interest.
inline int exec(sqlite3* db, const std::string& sql, std::string* errorMessage = nullptr) {
  return exec(db, sql, [](int, char**, char**) {}, errorMessage);
}
}  // namespace tessera::sqlite

namespace tessera {
// The path of a UTF-8 name, so that non-ASCII names survive where paths are wide.
std::filesystem::path fs_path_from_string(std::string_view utf8);
// The UTF-8 bytes of a path, as sqlite3_open takes file names.
std::string utf8_path_string(const std::filesystem::path& path);
}  // namespace tessera

namespace tessera::sqlite {
// True for the result codes of a file that is not a readable database.
bool is_corrupt(int code);
// Moves an unreadable database and its "-wal" and "-shm" companions aside as "<name>.corrupt" so that a new one
// can be made; true when the file is out of the way.
bool set_aside(const std::filesystem::path& path, const Module& log);
}  // namespace tessera::sqlite

namespace tessera::sqlite {
// How long a connection waits for another process's lock (a second copy of the game sharing the cache folder)
// before a statement fails as busy.
inline constexpr int kBusyTimeoutMs = 1000;

// How opening a database went: an unreadable file is set aside and made anew.
enum class OpenResult { Open, Unreadable, Failed };
inline OpenResult open_failure(int code) { return is_corrupt(code) ? OpenResult::Unreadable : OpenResult::Failed; }
}  // namespace tessera::sqlite
