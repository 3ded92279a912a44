// The pipeline cache database: schema, validated loading with removal of bad rows, pruning, the writer, the seed.
#include "tessera/pipeline_cache/pipeline_cache_db.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <thread>

#include "database_fixture.h"
#include "tessera/gpu/sqlite.h"
#include "tessera/pipeline_cache/pipeline_cache_seed_vfs.h"

namespace tessera::gfx {
namespace {
using testing::Query;
using testing::Row;
using namespace std::chrono_literals;

// GxType registers this version and size as the current ones. The tests make old, new or damaged
// rows by departing from them.
constexpr uint32_t kVersion = 19;
constexpr uint32_t kSize = 16;

// A stand-in configuration: the version, then an enum byte that must stay below 4, then filler.
std::vector<uint8_t> Config(uint32_t version, uint8_t mode, uint8_t fill, size_t size = kSize) {
  // Bytes 0 to 3 hold the version in the machine's byte order, byte 4 the mode, and the rest the
  // fill. The size must be at least 4 for the copy to fit. Different fills give different
  // contents, so rows get different hashes.
  std::vector<uint8_t> bytes(size, fill);
  std::memcpy(bytes.data(), &version, 4);
  if (size > 4) bytes[4] = mode;
  return bytes;
}

// Builds the write that the tests queue. The version column is taken from the config's own first
// four bytes, so the two agree; a shorter config gets 0. Passing a hash stores the row under a key
// that does not match its content.
PipelineCacheWrite Write(ShaderType type, const std::vector<uint8_t>& config, uint32_t firstFrame,
                         std::optional<uint64_t> hash = std::nullopt) {
  PipelineCacheWrite write;
  write.type = static_cast<uint8_t>(type);
  write.hash = hash.value_or(pipeline_config_hash(type, config));
  write.configVersion = config.size() >= 4 ? kVersion : 0;
  if (config.size() >= 4) std::memcpy(&write.configVersion, config.data(), 4);
  write.config.append(config.data(), config.size());
  write.firstFrame = firstFrame;
  return write;
}

// SQLite integers are signed 64-bit, so a hash with its top bit set reads back negative:
// 0xFFFFFFFFFFFFFFFF becomes "-1".
std::string Signed(uint64_t hash) { return std::to_string(static_cast<int64_t>(hash)); }

// One configuration that the loader handed to the creation callback, kept in the order of the
// calls.
struct Requested {
  uint64_t hash;
  uint32_t firstFrame;
};

// Each test works on a database file in its own folder and checks the result by querying that file
// after the shutdown. TearDown then shuts down once more, so a repeated shutdown must do no harm.
class PipelineCacheDbTest : public testing::DatabaseFolderTest {
 protected:
  void TearDown() override { shutdown_pipeline_cache_db(); }
  std::filesystem::path db() const { return path("pipeline_cache.db"); }
  // Writes the rows through the writer thread and closes the database.
  template <typename... Writes>
  void StoreRows(Writes... writes) {
    // Preparing comes first because it opens the database and creates the tables. A failed ASSERT
    // here leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(prepare_pipeline_cache_db());
    (enqueue_pipeline_cache_write(std::move(writes)), ...);
    // The writer starts after the writes are queued, in argument order, so it finds them together.
    // The shutdown must finish the queue before closing, or the queries that follow would miss
    // rows.
    start_pipeline_cache_writer();
    shutdown_pipeline_cache_db();
  }
  // The validity check reads byte 4 without looking at the length, relying on the loader to
  // compare it with kSize. The lambda captures the fixture, so the entry type must not outlive the
  // test.
  PipelineCacheEntryType GxType() {
    return {ShaderType::Gx, kVersion, kSize, [](std::span<const uint8_t> config) { return config[4] < 4; },
            [this](uint64_t hash, std::span<const uint8_t> config, uint32_t firstFrame) {
              // A fill of 0xEE stands for a pipeline that cannot be created. It throws before the
              // push, so such a row does not show up in requested_.
              if (config[5] == 0xEE) throw std::runtime_error("creation failed");
              requested_.push_back({hash, firstFrame});
            }};
  }
  std::vector<Requested> requested_;
};

TEST_F(PipelineCacheDbTest, AFirstOpenLeavesTheSchemaAndRowsOfTheStoredShape) {
  const auto config = Config(kVersion, 1, 0xAB);
  StoreRows(Write(ShaderType::Gx, config, 42));
  EXPECT_EQ(Query(db(), "SELECT value FROM tessera_schema"), (std::vector<Row>{{"1"}}));
  // The pk column gives a column's place in the primary key: type is first and hash second, so the
  // same hash may occur under two types.
  EXPECT_EQ(Query(db(), "SELECT name, type, \"notnull\", pk FROM pragma_table_info('pipeline_cache')"),
            (std::vector<Row>{{"type", "INTEGER", "1", "1"},
                              {"hash", "INTEGER", "1", "2"},
                              {"config_version", "INTEGER", "1", "0"},
                              {"config_size", "INTEGER", "1", "0"},
                              {"config", "BLOB", "1", "0"},
                              {"first_frame_used", "INTEGER", "1", "0"}}));
  // Origin 'c' selects indexes made by CREATE INDEX and leaves out the automatic one of the
  // primary key.
  EXPECT_EQ(Query(db(), "SELECT name FROM pragma_index_list('pipeline_cache') WHERE origin = 'c'"),
            (std::vector<Row>{{"pipeline_cache_load_order_idx"}}));
  const std::string bytes(config.begin(), config.end());
  EXPECT_EQ(Query(db(), "SELECT * FROM pipeline_cache"),
            (std::vector<Row>{{"1", Signed(pipeline_config_hash(ShaderType::Gx, config)), "19", "16", bytes, "42"}}));
  // WAL mode is stored in the file, so this separate connection sees it too.
  EXPECT_EQ(Query(db(), "PRAGMA journal_mode"), (std::vector<Row>{{"wal"}}));
  // Having no seed is a normal start: it is logged as information and not as an error.
  EXPECT_TRUE(testing::Logged(LOG_INFO, "No bundled initial pipeline cache found at '" + directory_ +
                                            "/initial_pipeline_cache.db'"));
  testing::ExpectNoErrors();
}

TEST_F(PipelineCacheDbTest, BadRowsAreSkippedWithTheirWarningsAndRemoved) {
  const auto good = Config(kVersion, 1, 0x11);
  const auto early = Config(kVersion, 2, 0x22);
  // Three bytes short: 13 instead of 16.
  const auto truncated = Config(kVersion, 1, 0x33, kSize - 3);
  const auto innerVersion = Config(18, 1, 0x44);
  // Mode 9 fails the check for values below 4; size, version and hash are right.
  const auto badEnum = Config(kVersion, 9, 0x55);
  const auto throwing = Config(kVersion, 1, 0xEE);
  const auto altered = Config(kVersion, 1, 0x66);
  const auto clearRow = Config(3, 0, 0x77, 12);
  // Five of the seven Gx rows are bad, each in one way. The altered row is stored under hash
  // 12345, which does not match its bytes. The Clear row has another size and version but belongs
  // to a type that is not loaded here, so it has to survive.
  StoreRows(Write(ShaderType::Gx, good, 500), Write(ShaderType::Gx, early, 7),
             Write(ShaderType::Gx, truncated, 1), Write(ShaderType::Gx, innerVersion, 2),
             Write(ShaderType::Gx, badEnum, 3), Write(ShaderType::Gx, throwing, 4),
             Write(ShaderType::Gx, altered, 5, 12345), Write(ShaderType::Clear, clearRow, 6));
  // The inner version 18 goes into a row of column version 19 so that only its bytes are wrong.
  testing::Execute(db(), "UPDATE pipeline_cache SET config_version = 19 WHERE config_version = 18");
  // Drops what storing the rows logged, so the checks below see only lines from the load.
  testing::CapturedLines().clear();

  ASSERT_TRUE(prepare_pipeline_cache_db());
  load_pipeline_cache_entries(GxType());
  // Rows are requested by first frame, lowest first: 7 comes before 500 although 500 was stored
  // first.
  ASSERT_EQ(requested_.size(), 2u);
  EXPECT_EQ(requested_[0].hash, pipeline_config_hash(ShaderType::Gx, early));
  EXPECT_EQ(requested_[0].firstFrame, 7u);
  EXPECT_EQ(requested_[1].hash, pipeline_config_hash(ShaderType::Gx, good));
  for (const char* warning :
       {"Skipping cached pipeline configuration of 13 bytes (expected 16)",
        "Skipping cached pipeline configuration of version 18 in a row of version 19",
        "Skipping invalid cached GX pipeline configuration",
        "Skipping cached pipeline configuration with mismatched content hash"}) {
    EXPECT_TRUE(testing::Logged(LOG_WARNING, warning)) << warning;
  }
  // An exception from the callback does not end the load. It is logged with the row's hash, and
  // the row counts as unusable.
  EXPECT_TRUE(testing::Logged(LOG_WARNING, fmt::format("Skipping cached pipeline configuration 0x{:x}: creation failed",
                                                       pipeline_config_hash(ShaderType::Gx, throwing))));
  // The writer has not been started again at this point, so the load itself removes the rows.
  EXPECT_TRUE(testing::Logged(LOG_INFO, "Removed 5 unusable pipeline cache rows"));
  shutdown_pipeline_cache_db();
  // Type 0 is the untouched Clear row; the two good Gx rows follow.
  EXPECT_EQ(Query(db(), "SELECT type, first_frame_used FROM pipeline_cache ORDER BY first_frame_used"),
            (std::vector<Row>{{"0", "6"}, {"1", "7"}, {"1", "500"}}));

  // The next start finds only good rows.
  testing::CapturedLines().clear();
  requested_.clear();
  ASSERT_TRUE(prepare_pipeline_cache_db());
  load_pipeline_cache_entries(GxType());
  EXPECT_EQ(requested_.size(), 2u);
  for (const testing::LogLine& line : testing::CapturedLines()) EXPECT_LT(line.level, LOG_WARNING) << line.message;
}

TEST_F(PipelineCacheDbTest, PruningDropsOlderVersionsAndLoadingIgnoresNewerOnes) {
  StoreRows(Write(ShaderType::Gx, Config(18, 1, 1), 1), Write(ShaderType::Gx, Config(19, 1, 2), 2),
             Write(ShaderType::Gx, Config(20, 1, 3), 3), Write(ShaderType::Clear, Config(2, 0, 4, 12), 4));
  ASSERT_TRUE(prepare_pipeline_cache_db());
  // Pruning drops versions below the given one for one type: Clear 2 is below 3, and Gx 18 is
  // below 19.
  EXPECT_TRUE(prune_pipeline_cache(ShaderType::Clear, 3));
  EXPECT_TRUE(prune_pipeline_cache(ShaderType::Gx, kVersion));
  load_pipeline_cache_entries(GxType());
  // Gx version 20 is neither requested nor deleted, so a newer build sharing the file keeps its
  // rows.
  ASSERT_EQ(requested_.size(), 1u);
  EXPECT_EQ(requested_[0].firstFrame, 2u);
  shutdown_pipeline_cache_db();
  EXPECT_EQ(Query(db(), "SELECT type, config_version FROM pipeline_cache ORDER BY config_version"),
            (std::vector<Row>{{"1", "19"}, {"1", "20"}}));
}

TEST_F(PipelineCacheDbTest, TheWriterKeepsTheFirstQueuedWriteOfAHashAndTheLowestFirstFrame) {
  const auto config = Config(kVersion, 1, 9);
  const std::string hash = Signed(pipeline_config_hash(ShaderType::Gx, config));
  // Both writes have the same key and wait in one queue. The first one wins, so 50 is stored
  // although 10 is lower.
  StoreRows(Write(ShaderType::Gx, config, 50), Write(ShaderType::Gx, config, 10));
  EXPECT_EQ(Query(db(), "SELECT hash, first_frame_used FROM pipeline_cache"), (std::vector<Row>{{hash, "50"}}));
  // In separate runs the write meets a stored row, and the lower frame is kept: 10 replaces 50,
  // then 30 leaves 10 in place.
  StoreRows(Write(ShaderType::Gx, config, 10));
  StoreRows(Write(ShaderType::Gx, config, 30));
  EXPECT_EQ(Query(db(), "SELECT hash, first_frame_used FROM pipeline_cache"), (std::vector<Row>{{hash, "10"}}));
}

TEST_F(PipelineCacheDbTest, AFailedWriteRollsBackTheBatchAndEndsPersistenceForTheRun) {
  ASSERT_TRUE(prepare_pipeline_cache_db());
  // This good row is queued ahead of the bad one and shares its batch. Its absence at the end
  // shows that the whole batch was rolled back.
  enqueue_pipeline_cache_write(Write(ShaderType::Gx, Config(kVersion, 1, 1), 1));
  enqueue_pipeline_cache_write(Write(ShaderType::Gx, {}, 2, 77));  // an empty blob breaks NOT NULL
  start_pipeline_cache_writer();
  // The writer marks the database broken: from then on it is not usable and writes are dropped.
  for (int wait = 0; wait < 5000 && prepare_pipeline_cache_db(); ++wait) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(prepare_pipeline_cache_db());
  // Valid in itself, but queued after the failure, so it must not reach the file.
  enqueue_pipeline_cache_write(Write(ShaderType::Gx, Config(kVersion, 1, 3), 3));
  shutdown_pipeline_cache_db();
  EXPECT_TRUE(testing::Logged(LOG_ERROR, "Failed to upsert pipeline cache row: NOT NULL constraint failed: "
                                         "pipeline_cache.config"));
  EXPECT_TRUE(Query(db(), "SELECT * FROM pipeline_cache").empty());
}

TEST_F(PipelineCacheDbTest, RemovalsQueuedByTheWorkersDeleteTheirRows) {
  const auto keep = Config(kVersion, 1, 1);
  const auto drop = Config(kVersion, 1, 2);
  StoreRows(Write(ShaderType::Gx, keep, 1), Write(ShaderType::Gx, drop, 2));
  ASSERT_TRUE(prepare_pipeline_cache_db());
  start_pipeline_cache_writer();
  // Queued while the writer is running. The shutdown right after it has to carry out the removal
  // before closing, or the row would still be there.
  enqueue_pipeline_cache_removal(ShaderType::Gx, pipeline_config_hash(ShaderType::Gx, drop));
  shutdown_pipeline_cache_db();
  EXPECT_EQ(Query(db(), "SELECT first_frame_used FROM pipeline_cache"), (std::vector<Row>{{"1"}}));
}

TEST_F(PipelineCacheDbTest, AnUnreadableFileIsSetAsideAndRebuilt) {
  test_support::WriteFile(db(), std::string(4096, '\x5A'));
  StoreRows(Write(ShaderType::Gx, Config(kVersion, 1, 1), 1));
  EXPECT_TRUE(testing::Logged(LOG_ERROR, "Failed to set pipeline cache pragmas: file is not a database"));
  // The unreadable file is renamed and not deleted. All this happens within one prepare call,
  // which still succeeds, so the row written afterwards is stored.
  EXPECT_TRUE(testing::Logged(LOG_WARNING, "Database '" + db().string() + "' is unreadable; moved it to '" +
                                               db().string() + ".corrupt' and starting a new one"));
  EXPECT_EQ(Query(db(), "SELECT first_frame_used FROM pipeline_cache"), (std::vector<Row>{{"1"}}));
}

TEST_F(PipelineCacheDbTest, AnOlderSchemaIsEmptiedAndRecreated) {
  // The stored schema value is 0 and the current one is 1. The old table also lacks most columns,
  // so its row is dropped and not converted.
  testing::Execute(db(), "CREATE TABLE tessera_schema(value INTEGER); INSERT INTO tessera_schema VALUES (0);"
                         "CREATE TABLE pipeline_cache(type INTEGER, hash INTEGER); INSERT INTO pipeline_cache "
                         "VALUES (1, 2);");
  ASSERT_TRUE(prepare_pipeline_cache_db());
  shutdown_pipeline_cache_db();
  EXPECT_EQ(Query(db(), "SELECT value FROM tessera_schema"), (std::vector<Row>{{"1"}}));
  EXPECT_TRUE(Query(db(), "SELECT * FROM pipeline_cache").empty());
}

TEST_F(PipelineCacheDbTest, TheSeedIsMergedThroughTheReadOnlyVfsAndLowersFirstFrames) {
  const auto shared = Config(kVersion, 1, 1);
  const auto seedOnly = Config(kVersion, 2, 2);
  // The user's row starts at frame 100; the seed has the same configuration at frame 5.
  StoreRows(Write(ShaderType::Gx, shared, 100));
  const std::filesystem::path seed = path("initial_pipeline_cache.db");
  // Writes bytes as an SQLite blob literal: 0x13 and 0x00 become x'1300'.
  const auto blob = [](const std::vector<uint8_t>& bytes) {
    std::string hex;
    for (uint8_t byte : bytes) hex += fmt::format("{:02X}", byte);
    return "x'" + hex + "'";
  };
  // Two rows are good. The other four each break one rule: a negative size, type 300 that does not
  // fit in a byte, a size of 15 for a 16-byte blob, and first frame 4294967296, one above the
  // 32-bit maximum.
  testing::Execute(
      seed, fmt::format("CREATE TABLE tessera_schema(value INTEGER); INSERT INTO tessera_schema VALUES (1);"
                        "CREATE TABLE pipeline_cache(type INTEGER, hash INTEGER, config_version INTEGER, config_size "
                        "INTEGER, config BLOB, first_frame_used INTEGER);"
                        "INSERT INTO pipeline_cache VALUES (1, {}, 19, 16, {}, 5), (1, {}, 19, 16, {}, 900),"
                        "(1, 1, 19, -1, {}, 1), (300, 2, 19, 16, {}, 1), (1, 3, 19, 15, {}, 1),"
                        "(1, 4, 19, 16, {}, 4294967296);",
                        Signed(pipeline_config_hash(ShaderType::Gx, shared)), blob(shared),
                        Signed(pipeline_config_hash(ShaderType::Gx, seedOnly)), blob(seedOnly), blob(shared),
                        blob(shared), blob(shared), blob(shared)));
  const std::string seedBytes = test_support::ReadFile(seed);
  testing::CapturedLines().clear();
  ASSERT_TRUE(prepare_pipeline_cache_db());
  EXPECT_TRUE(testing::Logged(LOG_INFO, "Seeded pipeline cache from '" + seed.string() +
                                            "' (2 rows merged, 4 rows skipped)"));
  load_pipeline_cache_entries(GxType());
  ASSERT_EQ(requested_.size(), 2u);
  // The shared row takes the lower of 100 and 5. The row found only in the seed keeps its 900, so
  // it is requested second.
  EXPECT_EQ(requested_[0].firstFrame, 5u);
  EXPECT_EQ(requested_[1].firstFrame, 900u);
  shutdown_pipeline_cache_db();
  // Merging must leave the seed file unchanged, byte for byte.
  EXPECT_EQ(test_support::ReadFile(seed), seedBytes);
  testing::ExpectNoErrors();
}

TEST_F(PipelineCacheDbTest, ATruncatedSeedIsReportedAndTheUserDatabaseStaysUsable) {
  const std::filesystem::path seed = path("initial_pipeline_cache.db");
  std::string rows;
  for (int row = 0; row < 400; ++row) {
    // The first row has no comma before it. The random blobs do not match their hashes, which is
    // fine here because the merge is meant to fail on the missing pages.
    rows += fmt::format("{}(1, {}, 19, 16, randomblob(16), {})", row == 0 ? "" : ",", row, row);
  }
  testing::Execute(seed, "CREATE TABLE tessera_schema(value INTEGER); INSERT INTO tessera_schema VALUES (1);"
                         "CREATE TABLE pipeline_cache(type INTEGER, hash INTEGER, config_version INTEGER, "
                         "config_size INTEGER, config BLOB, first_frame_used INTEGER);"
                         "INSERT INTO pipeline_cache VALUES " + rows + ";");
  const std::string whole = test_support::ReadFile(seed);
  // The file must span several pages, so that the cut removes table data and not just the end of
  // one page.
  ASSERT_GT(whole.size(), 4u * 4096);
  // The start of the file stays readable, so the damage shows only on reading further. The extra
  // 100 bytes keep the cut off a page boundary.
  test_support::WriteFile(seed, whole.substr(0, whole.size() / 2 + 100));
  ASSERT_TRUE(prepare_pipeline_cache_db());
  EXPECT_FALSE(testing::Logged(LOG_INFO, "Seeded pipeline cache from '" + seed.string() +
                                             "' (400 rows merged, 0 rows skipped)"));
  bool warned = false;
  for (const testing::LogLine& line : testing::CapturedLines()) {
    // The wording depends on where SQLite notices the damage, so a warning that names the seed
    // file is enough.
    warned = warned || (line.level == LOG_WARNING && line.message.find(seed.string()) != std::string::npos);
  }
  EXPECT_TRUE(warned);
  // Nothing of the broken read was kept, and writes still land.
  enqueue_pipeline_cache_write(Write(ShaderType::Gx, Config(kVersion, 1, 1), 1));
  start_pipeline_cache_writer();
  shutdown_pipeline_cache_db();
  // The one row is the write above; seed rows left from a partial merge would raise the count.
  EXPECT_EQ(Query(db(), "SELECT count(*) FROM pipeline_cache"), (std::vector<Row>{{"1"}}));
}

TEST_F(PipelineCacheDbTest, TheSeedVfsNeverWrites) {
  ASSERT_TRUE(register_pipeline_cache_seed_vfs());
  const std::filesystem::path seed = path("seed.db");
  testing::Execute(seed, "CREATE TABLE t(v INTEGER); INSERT INTO t VALUES (1);");
  const std::string before = test_support::ReadFile(seed);
  sqlite3* writable = nullptr;
  // A request for write access is refused at the open.
  EXPECT_EQ(sqlite3_open_v2(seed.c_str(), &writable, SQLITE_OPEN_READWRITE, kPipelineCacheSeedVfsName),
            SQLITE_CANTOPEN);
  // SQLite usually hands back a handle even when the open fails, and it has to be closed. Closing
  // a null one does nothing.
  sqlite3_close(writable);
  sqlite3* readOnly = nullptr;
  ASSERT_EQ(sqlite3_open_v2(seed.c_str(), &readOnly, SQLITE_OPEN_READONLY, kPipelineCacheSeedVfsName), SQLITE_OK);
  int64_t value = 0;
  sqlite::exec(readOnly, "SELECT v FROM t", [&](int, char** row, char**) { value = std::stoll(row[0]); });
  EXPECT_EQ(value, 1);
  // Reading works on this connection, but a change is refused with an error code and leaves the
  // file as it was.
  EXPECT_EQ(sqlite::exec(readOnly, "DELETE FROM t"), SQLITE_READONLY);
  sqlite3_close(readOnly);
  EXPECT_EQ(test_support::ReadFile(seed), before);
  // Looking up a null name gives the default VFS. The seed VFS must not become the default, or
  // ordinary databases would be opened through it and could not be written.
  EXPECT_EQ(sqlite3_vfs_find(nullptr) == sqlite3_vfs_find(kPipelineCacheSeedVfsName), false);
}
}  // namespace
}  // namespace tessera::gfx
