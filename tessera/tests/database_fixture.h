// A temporary folder as the renderer's cache, config and base folder, and plain queries on database files.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../runtime/tests/support/temp_folder.h"
#include "log_capture.h"

namespace tessera::testing {
using Row = std::vector<std::string>;

// Every column as its bytes (integers in decimal), row by row.
inline std::vector<Row> Query(const std::filesystem::path& database, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<Row> rows;
  // Without SQLITE_OPEN_CREATE a missing file is a failure here, not a new empty database.
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << database << ": " << sqlite3_errmsg(db);
    // SQLite can hand back a handle even when opening fails. It must be closed, and only after
    // sqlite3_errmsg has read it.
    sqlite3_close(db);
    return rows;
  }
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
  }
  // A failed prepare leaves the statement null, so the loop is skipped and finalizing null does
  // nothing.
  while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
    Row row;
    for (int column = 0; column < sqlite3_column_count(statement); ++column) {
      // The blob is fetched before its byte count, the order SQLite needs when a value is
      // converted. NULL and zero-length values both give a null pointer and become "".
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
      row.emplace_back(bytes != nullptr ? std::string(bytes, sqlite3_column_bytes(statement, column)) : "");
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

inline void Execute(const std::filesystem::path& database, const std::string& sql) {
  sqlite3* db = nullptr;
  // Unlike Query, this creates a missing file. A failed ASSERT_EQ returns only from Execute, so
  // the calling test goes on.
  ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << sql << ": " << message;
  sqlite3_free(message);
  sqlite3_close(db);
}

inline bool Logged(TesseraLogLevel level, const std::string& message) {
  for (const LogLine& line : CapturedLines()) {
    if (line.level == level && line.message == message) return true;
  }
  return false;
}

inline void ExpectNoErrors() {
  for (const LogLine& line : CapturedLines()) EXPECT_LT(line.level, LOG_ERROR) << line.message;
}

inline int CountLogged(const std::string& message) {
  int count = 0;
  for (const LogLine& line : CapturedLines()) count += line.message == message ? 1 : 0;
  return count;
}

class DatabaseFolderTest : public ::testing::Test {
 protected:
  DatabaseFolderTest() : directory_(folder_.path().string()) {
    // g_config borrows these pointers from directory_, which must stay alive and unchanged while
    // they are used.
    g_config.cacheDirectory = directory_.c_str();
    g_config.configDirectory = directory_.c_str();
    g_config.pipelineCacheDirectory = directory_.c_str();
    g_config.baseDirectory = directory_.c_str();
  }
  std::filesystem::path path(const std::string& name) const { return folder_ / name; }

  // Must be declared before directory_, whose initialiser reads this folder's path; members are
  // initialised in declaration order.
  test_support::TempFolder folder_;
  ScopedLogCapture capture_;
  std::string directory_;
};
}  // namespace tessera::testing
