// The device blob cache: compression choice, validation of stored rows, pruning, schema changes and broken files.
#include "tessera/gpu/gpu_cache.h"

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <xxhash.h>
#include <zstd.h>

#include <cstring>
#include <random>
#include <thread>

#include "database_fixture.h"

namespace tessera::webgpu {
namespace {
using testing::Query;

// Rebuilds the key column from a cache key: the 128-bit XXH3 hash with seed 0, written as 32
// upper-case digits because SQLite's hex() returns upper case.
std::string HexKey(const std::string& key) {
  const XXH128_hash_t hash = XXH3_128bits_withSeed(key.data(), key.size(), 0);
  std::string bytes(16, '\0');
  // The low half goes first, the same order as the members of XXH128_hash_t, whose raw bytes
  // another test binds as a key.
  std::memcpy(bytes.data(), &hash.low64, 8);
  std::memcpy(bytes.data() + 8, &hash.high64, 8);
  std::string hex;
  for (unsigned char byte : bytes) hex += fmt::format("{:02X}", byte);
  return hex;
}

// No test opens the cache explicitly: the first store or load does so, and cache_shutdown closes
// it, so the next call opens the file again. Tests that edit the database behind the cache's back
// rely on this.
class BlobCacheTest : public testing::DatabaseFolderTest {
 protected:
  // The cache is process-wide, not part of the fixture, so it must be closed here or the next test
  // would inherit its open file.
  void TearDown() override { cache_shutdown(); }
  std::filesystem::path db() const { return path("dawn_cache.db"); }
  void Store(const std::string& key, const std::string& value) {
    store_to_cache(key.data(), key.size(), value.data(), value.size(), nullptr);
  }
  // A null buffer of size zero asks for the stored size only; zero means a miss.
  size_t Size(const std::string& key) { return load_from_cache(key.data(), key.size(), nullptr, 0, nullptr); }
  // The caller sizes the buffer beforehand, usually from Size. It is filled only when its size
  // equals the stored one, but the stored size is returned either way.
  size_t Load(const std::string& key, std::string& out) {
    return load_from_cache(key.data(), key.size(), out.data(), out.size(), nullptr);
  }
  // The row's size, compressed and last_used columns.
  testing::Row Meta(const std::string& key) {
    // The key is binary, so it is matched through its hex text. With no matching row the result is
    // an empty Row.
    const auto rows = Query(db(), "SELECT size, compressed, last_used FROM cache WHERE hex(key) = '" + HexKey(key) + "'");
    return rows.empty() ? testing::Row{} : rows[0];
  }
};

std::string RandomBytes(size_t count) {
  // The fixed seed gives the same bytes on every run, and their randomness leaves zstd nothing to
  // shrink.
  std::mt19937 generator(25);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

TEST_F(BlobCacheTest, ValuesAreCompressedOnlyWhenThatIsSmallerAndComeBackWhole) {
  struct Case {
    std::string value;
    const char* compressed;
  };
  // 100 random bytes would grow when compressed and stay raw (flag 0), while 100000 zero bytes
  // shrink to a small frame (flag 1).
  const Case cases[] = {{RandomBytes(100), "0"}, {std::string(100000, '\0'), "1"}};
  const std::string today = std::to_string(cache_day_number());
  for (const Case& c : cases) {
    const std::string key = "key" + std::to_string(c.value.size());
    // The counters run on across cases, so each case compares differences.
    const BlobCacheStats before = blob_cache_stats();
    Store(key, c.value);
    ASSERT_EQ(Size(key), c.value.size());
    // Filled with a byte that differs from the expected data, so a load that writes nothing cannot
    // pass.
    std::string loaded(c.value.size(), 'x');
    ASSERT_EQ(Load(key, loaded), c.value.size());
    EXPECT_EQ(loaded, c.value);
    const BlobCacheStats after = blob_cache_stats();
    EXPECT_EQ(after.stores - before.stores, 1u);
    // The size query and the load that follows it count together as one lookup and one hit.
    EXPECT_EQ(after.lookups - before.lookups, 1u);
    EXPECT_EQ(after.hits - before.hits, 1u);
    EXPECT_EQ(after.hitBytes - before.hitBytes, c.value.size());
    // The size column holds the uncompressed length even when the stored value is compressed.
    EXPECT_EQ(Meta(key), (testing::Row{std::to_string(c.value.size()), c.compressed, today}));
  }
  EXPECT_EQ(Query(db(), "SELECT value FROM tessera_schema"), (std::vector<testing::Row>{{"4"}}));
  // WAL mode is recorded in the database file, so this separate connection sees it too.
  EXPECT_EQ(Query(db(), "PRAGMA journal_mode"), (std::vector<testing::Row>{{"wal"}}));
  // Closing first brings any error logged during shutdown into the check below.
  cache_shutdown();
  testing::ExpectNoErrors();
}

TEST_F(BlobCacheTest, ABufferOfAnotherSizeGetsNothingButTheStoredSize) {
  Store("k", "0123456789");
  std::string small(4, 'x');
  // A 4-byte buffer for a 10-byte value is left untouched, with no partial copy, and the caller
  // learns the size to retry with.
  EXPECT_EQ(Load("k", small), 10u);
  EXPECT_EQ(small, "xxxx");
  EXPECT_EQ(Size("missing"), 0u);
}

TEST_F(BlobCacheTest, RowsWithInconsistentMetadataReadAsMisses) {
  // A valid zstd frame that declares 1000 bytes. The buffer starts at the worst-case bound and is
  // then cut to the bytes written.
  const std::string frame = [] {
    const std::string value(1000, 'a');
    std::string out(ZSTD_compressBound(value.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), value.data(), value.size(), 0));
    return out;
  }();
  // A frame that declares more than the size limit.
  const std::string huge = [] {
    const std::string value(kMaxBlobSize + 1, '\0');
    std::string out(ZSTD_compressBound(value.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), value.data(), value.size(), 1));
    return out;
  }();
  struct Case {
    const char* name;
    std::string value;
    uint64_t size;
    int compressed;
  };
  // Each row breaks a different rule: a flag other than 0 or 1, 3 raw bytes against a size of 4, a
  // size of 0, a frame of 1000 bytes against 999, and a size one above the limit. The last row
  // shows that zero is refused even when it matches the empty value.
  const Case cases[] = {
      {"flag two", "abcd", 4, 2},
      {"short raw value", "abc", 4, 0},
      {"zero size", "abcd", 0, 0},
      {"frame of another size", frame, 999, 1},
      {"frame above the limit", huge, kMaxBlobSize + 1, 1},
      {"empty raw value", "", 0, 0},
  };
  // The store creates the file and its tables, and the shutdown closes them before rows are
  // written directly.
  Store("seed", "x");
  cache_shutdown();
  for (const Case& c : cases) {
    // The rows go in through a separate connection, since store_to_cache offers no way to choose
    // the size and compressed columns.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db().c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "REPLACE INTO cache VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr), SQLITE_OK);
    const XXH128_hash_t hash = XXH3_128bits_withSeed(c.name, std::strlen(c.name), 0);
    // SQLITE_STATIC makes no copy, so the hash and the case's value must stay alive until the
    // statement has run.
    sqlite3_bind_blob(insert, 1, &hash, 16, SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, c.value.data(), static_cast<int>(c.value.size()), SQLITE_STATIC);
    sqlite3_bind_int64(insert, 3, static_cast<int64_t>(c.size));
    sqlite3_bind_int(insert, 4, c.compressed);
    // Today's day keeps the row from being pruned at the next open, so a miss can only come from
    // the metadata check.
    sqlite3_bind_int64(insert, 5, cache_day_number());
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_finalize(insert);
    sqlite3_close(raw);
    // The expected line must come from this case, not from an earlier one.
    testing::CapturedLines().clear();
    EXPECT_EQ(Size(c.name), 0u) << c.name;
    EXPECT_TRUE(testing::Logged(LOG_ERROR, "Ignoring cache entry with inconsistent size or compression metadata"))
        << c.name;
    cache_shutdown();
  }
}

TEST_F(BlobCacheTest, BlobsAboveTheLimitAreNotStored) {
  // One byte over 64 MiB: 67108864 + 1 = 67108865.
  const std::string big(kMaxBlobSize + 1, '\0');
  Store("big", big);
  EXPECT_TRUE(testing::Logged(LOG_WARNING, "Not caching a blob of 67108865 bytes (limit 67108864 bytes)"));
  EXPECT_EQ(Size("big"), 0u);
}

TEST_F(BlobCacheTest, RowsUnusedForMoreThanThirtyDaysArePrunedAtTheNextStart) {
  for (const char* key : {"old", "edge", "used"}) Store(key, key);
  // Pruning happens when the file is opened, so the cache must be closed while the days are
  // changed.
  cache_shutdown();
  const int64_t today = cache_day_number();
  // Ages of 31, 30 and 5 days straddle the limit: only the 31-day row is more than 30 days old.
  testing::Execute(db(), fmt::format("UPDATE cache SET last_used = {} WHERE hex(key) = '{}';"
                                     "UPDATE cache SET last_used = {} WHERE hex(key) = '{}';"
                                     "UPDATE cache SET last_used = {} WHERE hex(key) = '{}';",
                                     today - 31, HexKey("old"), today - 30, HexKey("edge"), today - 5, HexKey("used")));
  // This lookup reopens the file and so triggers the pruning checked next.
  EXPECT_EQ(Size("used"), 4u);
  EXPECT_TRUE(testing::Logged(LOG_INFO, "Pruned 1 stale Dawn cache blobs (unused for 30+ days)"));
  EXPECT_EQ(Size("old"), 0u);
  EXPECT_EQ(Size("edge"), 4u);
  // A hit only notes the key: the day is written at shutdown.
  EXPECT_EQ(Meta("used")[2], std::to_string(today - 5));
  cache_shutdown();
  EXPECT_EQ(Meta("used")[2], std::to_string(today));
  // The size query above counted as use of this row as well, so it moves from 30 days old to
  // today.
  EXPECT_EQ(Meta("edge")[2], std::to_string(today));
}

// A fresh folder, and a file whose schema row was never written, are no schema change: the file is made without
// the line that says so.
TEST_F(BlobCacheTest, ANewFileIsMadeWithoutASchemaChangeLine) {
  // The first round starts with no file at all, the second with a schema table that has no row.
  for (const char* before : {"", "CREATE TABLE tessera_schema(value INTEGER);"}) {
    SCOPED_TRACE(before);
    cache_shutdown();
    // The companions must go too, or SQLite could find an old log beside the new database.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db().string() + suffix);
    // Running even an empty script would create a database file, so the first round skips it.
    if (*before != '\0') testing::Execute(db(), before);
    testing::CapturedLines().clear();
    Store("k", "value");
    EXPECT_EQ(Size("k"), 5u);
    EXPECT_FALSE(testing::Logged(LOG_INFO, "Dawn cache schema changed; recreating '" + db().string() + "'"));
    cache_shutdown();
    EXPECT_EQ(Query(db(), "SELECT value FROM tessera_schema"), (std::vector<testing::Row>{{"4"}}));
  }
}

TEST_F(BlobCacheTest, AnotherSchemaVersionStartsAnEmptyFile) {
  // Version 3 differs from the current 4, and its cache table has only two columns, so the old
  // rows could not be used as they are.
  testing::Execute(db(), "CREATE TABLE tessera_schema(value INTEGER); INSERT INTO tessera_schema VALUES (3);"
                         "CREATE TABLE cache(key BLOB, value BLOB); INSERT INTO cache VALUES (x'01', x'02');");
  // A lookup alone is enough to open the file and replace it.
  EXPECT_EQ(Size("anything"), 0u);
  EXPECT_TRUE(testing::Logged(LOG_INFO, "Dawn cache schema changed; recreating '" + db().string() + "'"));
  cache_shutdown();
  EXPECT_EQ(Query(db(), "SELECT value FROM tessera_schema"), (std::vector<testing::Row>{{"4"}}));
  EXPECT_TRUE(Query(db(), "SELECT * FROM cache").empty());
}

TEST_F(BlobCacheTest, AFileThatIsNotADatabaseIsSetAsideAndTheCacheStartsAnew) {
  // These bytes lack the SQLite header, so the file is rejected as not being a database.
  test_support::WriteFile(db(), std::string(8192, 'Z'));
  Store("k", "value");
  EXPECT_EQ(Size("k"), 5u);
  EXPECT_TRUE(testing::Logged(LOG_WARNING, "Database '" + db().string() + "' is unreadable; moved it to '" +
                                               db().string() + ".corrupt' and starting a new one"));
  // The rejected content is kept whole under the new name.
  EXPECT_EQ(test_support::ReadFile(path("dawn_cache.db.corrupt")), std::string(8192, 'Z'));
  EXPECT_FALSE(testing::Logged(LOG_ERROR, "SQLite DB init failed"));
}

TEST_F(BlobCacheTest, AStoreWaitsForAnotherConnectionsWriteLock) {
  Store("first", "1");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db().c_str(), &other), SQLITE_OK);
  // IMMEDIATE takes the write lock at once; a plain BEGIN would wait until the first write.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // Releases the lock after 200 ms while the main thread is inside Store. The main thread leaves
  // the connection alone until the join.
  std::thread holder([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  // Has to wait for the lock; giving up on a busy database would lose the value.
  Store("second", "22");
  holder.join();
  sqlite3_close(other);
  EXPECT_EQ(Size("second"), 2u);
  testing::ExpectNoErrors();
}

TEST_F(BlobCacheTest, AFolderThatCannotHoldTheFileTurnsTheCacheOffForTheRun) {
  test_support::WriteFile(path("blocker"), "a file, not a folder");
  // The parent is a regular file, so no folder can be made beneath it.
  const std::string unusable = path("blocker").string() + "/Cache";
  g_config.cacheDirectory = unusable.c_str();
  Store("k", "value");
  EXPECT_EQ(Size("k"), 0u);
  // Both the store and the lookup needed the database, but the failure is remembered and logged
  // once.
  EXPECT_EQ(testing::CountLogged("SQLite DB init failed"), 1);
  g_config.cacheDirectory = directory_.c_str();
  // A usable folder does not revive the cache during the same run, and nothing is retried or
  // logged again.
  EXPECT_EQ(Size("k"), 0u);
  EXPECT_EQ(testing::CountLogged("SQLite DB init failed"), 1);
  EXPECT_FALSE(std::filesystem::exists(db()));
}

TEST_F(BlobCacheTest, AStartAfterACacheTurnedOffUsesItsFolderAgain) {
  test_support::WriteFile(path("blocker"), "a file, not a folder");
  const std::string unusable = path("blocker").string() + "/Cache";
  g_config.cacheDirectory = unusable.c_str();
  Store("k", "value");
  EXPECT_EQ(Size("k"), 0u);
  // Shutdown clears the remembered failure, so the next store tries the folder set below.
  cache_shutdown();
  g_config.cacheDirectory = directory_.c_str();
  Store("k", "value");
  EXPECT_EQ(Size("k"), 5u);
  EXPECT_TRUE(std::filesystem::exists(db()));
}
}  // namespace
}  // namespace tessera::webgpu
