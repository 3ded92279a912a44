// Transactions that log under their caller's module, and UTF-8 paths.
#include "tessera/gpu/sqlite.h"

#include <gtest/gtest.h>

#include <fstream>

#include "database_fixture.h"

namespace tessera::sqlite {
namespace {
// Passed to each Transaction, whose log lines then carry this module name.
const Module TestLog{"tessera::test"};

// Every test starts with an open connection in autocommit mode, an empty table t and no captured
// lines, so later log checks count only the test's own.
class TransactionTest : public testing::DatabaseFolderTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(path("t.db").c_str(), &db_), SQLITE_OK);
    ASSERT_EQ(exec(db_, "CREATE TABLE t(v INTEGER);"), SQLITE_OK);
    testing::CapturedLines().clear();
  }
  void TearDown() override { sqlite3_close(db_); }
  // Counts by callback, one call per row. It uses the same connection, so it would also see
  // uncommitted rows; tests call it after the transaction's scope has ended.
  int64_t RowCount() {
    int64_t count = 0;
    exec(db_, "SELECT v FROM t", [&](int, char**, char**) { ++count; });
    return count;
  }
  sqlite3* db_ = nullptr;
};

TEST_F(TransactionTest, UncommittedWorkIsRolledBackAndCommittedWorkStays) {
  {
    // Leaving the block without a commit runs the destructor, which rolls the insert back.
    Transaction transaction(db_, TestLog, true);
    ASSERT_TRUE(transaction.active);
    ASSERT_EQ(exec(db_, "INSERT INTO t VALUES (1);"), SQLITE_OK);
  }
  EXPECT_EQ(RowCount(), 0);
  {
    Transaction transaction(db_, TestLog, false);
    ASSERT_EQ(exec(db_, "INSERT INTO t VALUES (2);"), SQLITE_OK);
    // A successful commit clears active, so the destructor has nothing left to undo.
    transaction.commit();
    EXPECT_FALSE(transaction.active);
  }
  EXPECT_EQ(RowCount(), 1);
  EXPECT_TRUE(testing::CapturedLines().empty());
}

TEST_F(TransactionTest, ABeginThatFailsLeavesAnInactiveObjectAndOneLineUnderTheCallersModule) {
  // Opens a transaction by hand. SQLite does not nest BEGIN, so the object's own BEGIN below must
  // fail.
  ASSERT_EQ(exec(db_, "BEGIN; INSERT INTO t VALUES (3);"), SQLITE_OK);
  {
    Transaction nested(db_, TestLog, true);
    EXPECT_FALSE(nested.active);
  }
  // The outer transaction is untouched by the inactive object's destruction.
  EXPECT_FALSE(sqlite3_get_autocommit(db_));
  ASSERT_EQ(testing::CapturedLines().size(), 1u);
  EXPECT_EQ(testing::CapturedLines()[0].module, "tessera::test");
  EXPECT_EQ(testing::CapturedLines()[0].message,
            "Failed to start transaction: cannot start a transaction within a transaction");
  exec(db_, "ROLLBACK;");
}

TEST_F(TransactionTest, AFailedCommitLeavesTheRollbackToTheDestructor) {
  ASSERT_EQ(exec(db_, "CREATE TABLE parent(id INTEGER PRIMARY KEY); CREATE TABLE child(p INTEGER REFERENCES "
                      "parent(id) DEFERRABLE INITIALLY DEFERRED); PRAGMA foreign_keys=ON;"),
            SQLITE_OK);
  {
    Transaction transaction(db_, TestLog, true);
    // The child refers to parent 7, which does not exist. The row in t shows afterwards that the
    // whole transaction was undone.
    ASSERT_EQ(exec(db_, "INSERT INTO child VALUES (7); INSERT INTO t VALUES (4);"), SQLITE_OK);
    transaction.commit();
    // SQLite keeps the transaction open after this failure, so the object must stay active for its
    // destructor to roll back.
    EXPECT_TRUE(transaction.active);
  }
  EXPECT_TRUE(sqlite3_get_autocommit(db_));
  EXPECT_EQ(RowCount(), 0);
  ASSERT_EQ(testing::CapturedLines().size(), 1u);
  EXPECT_EQ(testing::CapturedLines()[0].message, "Failed to commit transaction: FOREIGN KEY constraint failed");
}

TEST_F(TransactionTest, ExecCallsTheCallableOncePerRowAndReportsErrors) {
  ASSERT_EQ(exec(db_, "INSERT INTO t VALUES (5); INSERT INTO t VALUES (6);"), SQLITE_OK);
  std::vector<std::string> values;
  EXPECT_EQ(exec(db_, "SELECT v FROM t ORDER BY v", [&](int columns, char** row, char**) {
              ASSERT_EQ(columns, 1);
              // Values arrive as text whatever the column type, and the pointers last only for the
              // call, so they are copied.
              values.emplace_back(row[0]);
            }),
            SQLITE_OK);
  EXPECT_EQ(values, (std::vector<std::string>{"5", "6"}));
  std::string message;
  EXPECT_EQ(exec(db_, "SELECT v FROM nowhere", &message), SQLITE_ERROR);
  EXPECT_EQ(message, "no such table: nowhere");
}

class PathTest : public testing::DatabaseFolderTest {};

TEST_F(PathTest, NonAsciiNamesOpenTheFileOfThatName) {
  // The same name is spelled twice: as UTF-8 bytes here, where C3 A9 is U+00E9 and E6 97 A5 is
  // U+65E5, and as a u8 literal below. The file is thus created without the conversion under test.
  const std::string name = "caf\xC3\xA9_\xE6\x97\xA5.txt";
  std::ofstream(folder_.path() / std::filesystem::path(std::u8string(u8"caf\u00e9_\u65e5.txt"))) << "x";
  const std::filesystem::path built = fs_path_from_string(directory_ + "/" + name);
  EXPECT_TRUE(std::filesystem::exists(built));
  EXPECT_EQ(utf8_path_string(built), directory_ + "/" + name);
  EXPECT_TRUE(fs_path_from_string("").empty());
}

TEST_F(PathTest, AnUnreadableDatabaseIsMovedAsideWithItsCompanions) {
  // A leftover -wal or -shm would be taken for part of a new database at the same path, so all
  // three names must be free afterwards.
  for (const char* suffix : {"", "-wal", "-shm"}) test_support::WriteFile(path(std::string("x.db") + suffix), "junk");
  EXPECT_TRUE(set_aside(path("x.db"), TestLog));
  EXPECT_EQ(test_support::ReadFile(path("x.db.corrupt")), "junk");
  EXPECT_FALSE(std::filesystem::exists(path("x.db")));
  EXPECT_FALSE(std::filesystem::exists(path("x.db-wal")));
  EXPECT_FALSE(std::filesystem::exists(path("x.db-shm")));
  EXPECT_TRUE(is_corrupt(SQLITE_NOTADB));
  // An extended code: its low byte is SQLITE_CORRUPT, so comparing the full value with the primary
  // code would miss it.
  EXPECT_TRUE(is_corrupt(SQLITE_CORRUPT_INDEX));
  // Failing to open says nothing about the content, so such a file must not be moved aside.
  EXPECT_FALSE(is_corrupt(SQLITE_CANTOPEN));
}
}  // namespace
}  // namespace tessera::sqlite
