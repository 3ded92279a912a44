// The pipeline cache across two renderer runs in one cache folder: the first stores what it compiled, the
// second compiles it at start-up and none of it again on request.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "database_fixture.h"
#include "renderer_session.h"
#include "tessera/core/tessera.h"
#include "tessera/frame/clear_pipeline.h"
#include "tessera/frame/common.h"
#include "tessera/pipeline_cache/pipeline_cache.h"

namespace tessera::gfx {
namespace {
using testing::CapturedLines;
using testing::Query;

// Both clears ask for one sample but write different targets, so they give two pipelines with two
// hashes. The counts of 2 and 3 in the tests rest on that.
const clear::PipelineConfig kColourClear = clear::pipeline_config(1, true, true, false);
const clear::PipelineConfig kDepthClear = clear::pipeline_config(1, false, false, true);

// Each test gets a fresh fixture object and so an empty folder of its own. A second Start in the
// same test finds the database that the first run left there, and no test sees another's rows.
class PipelineCachePersistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::HasDisplay()) GTEST_SKIP() << "needs a display (scripts/test starts Xvfb)";
    CapturedLines().clear();
  }
  void Start() {
    // The shared test configuration points at folders that outlive a test, so all three are
    // replaced. The configuration holds bare pointers into directory_, which lives as long as the
    // fixture.
    TesseraRendererConfig config = testing::TestRendererConfig(TESSERA_BACKEND_VULKAN);
    config.cacheDirectory = directory_.c_str();
    config.configDirectory = directory_.c_str();
    config.pipelineCacheDirectory = directory_.c_str();
    const TesseraStartInfo info = tessera_initialize(0, nullptr, &config);
    ASSERT_EQ(info.failed, 0u) << info.errorMessage;
  }
  // Requests both clears and waits for their pipelines; the pipelines created so far.
  uint32_t RequestBoth() {
    // Each handle is waited for before the next is requested. The count returned covers the whole
    // current run: prewarmed and refused pipelines are in it, so a pipeline compiled twice would
    // raise it.
    for (const clear::PipelineConfig& config : {kColourClear, kDepthClear}) {
      WGPURenderPipeline pipeline = nullptr;
      EXPECT_TRUE(wait_pipeline(pipeline_ref(config), pipeline));
    }
    return tessera_get_stats()->createdPipelines;
  }
  int PrewarmLines(int pipelines = 2) const {
    // The text stops before the duration, which differs from run to run. The number must match
    // exactly: a line for 3 pipelines is not counted when 2 are asked for.
    const std::string start = "Pipeline prewarm finished: " + std::to_string(pipelines) + " pipelines in ";
    int count = 0;
    for (const auto& line : CapturedLines()) count += line.message.starts_with(start) ? 1 : 0;
    return count;
  }
  // The prewarm runs on its own thread: waits up to a minute for its closing line.
  int WaitForPrewarmLine(int pipelines) const {
    // On a timeout the count returned is 0, so the caller's expectation fails instead of the test
    // hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (PrewarmLines(pipelines) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return PrewarmLines(pipelines);
  }
  std::vector<testing::Row> StoredRowsOf(const clear::PipelineConfig& config) const {
    // SQLite integers are signed 64-bit, so the unsigned handle is cast first: 0xFFFFFFFFFFFFFFFF
    // is looked up as -1.
    return Query(folder_ / "pipeline_cache.db",
                 "SELECT config_version FROM pipeline_cache WHERE hash = " +
                     std::to_string(static_cast<int64_t>(pipeline_handle(ShaderType::Clear, config))));
  }

  test_support::TempFolder folder_;
  // Initialised from folder_, so it must stay declared after it.
  std::string directory_ = folder_.path().string();
};

TEST_F(PipelineCachePersistTest, SecondRunPrewarmsWhatTheFirstCompiled) {
  Start();
  EXPECT_EQ(RequestBoth(), 2u);
  tessera_shutdown();
  // The folder was empty at the first start, so there was nothing for a prewarm of two pipelines
  // to report.
  EXPECT_EQ(PrewarmLines(), 0);

  std::vector<testing::Row> expected;
  for (const clear::PipelineConfig& config : {kColourClear, kDepthClear}) {
    // The explicit length keeps zero bytes inside the configuration, where a plain C string would
    // end at the first one. All 12 bytes are compared.
    expected.push_back({"0", std::to_string(static_cast<int64_t>(pipeline_handle(ShaderType::Clear, config))), "3",
                        "12", std::string(reinterpret_cast<const char*>(&config), sizeof(config)), "0"});
  }
  // Rows compare as text, first by type, which is equal here, then by hash. The query casts the
  // hash to text for the same order: as numbers 9 comes before 10, as text "10" comes before "9".
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Query(folder_ / "pipeline_cache.db",
                  "SELECT type, hash, config_version, config_size, config, first_frame_used FROM pipeline_cache "
                  "ORDER BY CAST(hash AS TEXT)"),
            expected);

  CapturedLines().clear();
  Start();
  // The requests do not wait for the prewarm to end, so they may meet a pipeline still being
  // compiled. The total must be 2 even then; a second compilation of either would make it 3.
  const uint32_t createdAfterRequests = RequestBoth();
  EXPECT_EQ(WaitForPrewarmLine(2), 1) << "no \"Pipeline prewarm finished: 2 pipelines\" line within a minute";
  tessera_shutdown();
  EXPECT_EQ(createdAfterRequests, 2u) << "only the prewarm compiles";
}

TEST_F(PipelineCachePersistTest, AConfigurationWhosePipelineCannotBeMadeIsNotStoredAndAnOldRowOfItIsDeleted) {
  const clear::PipelineConfig refused = clear::pipeline_config(3, true, true, true);  // no valid sample count
  Start();
  WGPURenderPipeline pipeline = nullptr;
  EXPECT_FALSE(wait_pipeline(pipeline_ref(refused), pipeline));
  // The refused attempt counts as created too: one refused and two good make 3.
  EXPECT_EQ(RequestBoth(), 3u);
  tessera_shutdown();
  EXPECT_TRUE(StoredRowsOf(refused).empty());
  // Shows that this run did store rows, which gives the empty result for the refused one its
  // meaning.
  ASSERT_EQ(StoredRowsOf(kColourClear).size(), 1u);

  // A row of it from an older build: prewarmed once, then gone.
  const int64_t hash = static_cast<int64_t>(pipeline_handle(ShaderType::Clear, refused));
  const std::string bytes(reinterpret_cast<const char*>(&refused), sizeof(refused));
  std::string hex;
  // Two digits for each byte, so 3 becomes 03: SQLite's X'' literal needs an even number of
  // digits.
  for (const unsigned char byte : bytes) hex += fmt::format("{:02X}", byte);
  testing::Execute(folder_ / "pipeline_cache.db",
                   fmt::format("INSERT INTO pipeline_cache VALUES (0, {}, 3, {}, X'{}', 0)", hash, bytes.size(), hex));
  CapturedLines().clear();
  Start();
  // Two good rows and the planted one make 3, so the closing line counts the failed pipeline as
  // well.
  EXPECT_EQ(WaitForPrewarmLine(3), 1) << "no \"Pipeline prewarm finished: 3 pipelines\" line within a minute";
  tessera_shutdown();
  EXPECT_TRUE(StoredRowsOf(refused).empty());
  // The deletion must hit the failed row alone.
  EXPECT_EQ(StoredRowsOf(kDepthClear).size(), 1u);
}
}  // namespace
}  // namespace tessera::gfx
