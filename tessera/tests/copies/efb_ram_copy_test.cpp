// EFB copies reaching guest RAM on the running device: the 0xFF pre-fill, the data landing from the map
// callback, the notify hook, the limits of the asynchronous path and invalidated destinations.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "gpu_readback.h"
#include "renderer_session.h"
#include "tessera/copies/efb_ram_copy.h"
#include "tessera/decoding/gx_texture_format.h"
#include "tessera/frame/common.h"
#include "tessera/frame/frame.h"
#include "tessera/frame/host_ranges.h"

namespace tessera::gfx {
namespace {
struct Write {
  uintptr_t address;
  uint64_t size;
  uint8_t firstByte;  // the destination's first byte when the hook ran
};

std::mutex g_writesMutex;
std::vector<Write> g_writes;

void RecordWrite(uintptr_t address, uint64_t size) {
  std::lock_guard lock(g_writesMutex);
  g_writes.push_back({address, size, *reinterpret_cast<const uint8_t*>(address)});
}

std::vector<Write> Writes() {
  std::lock_guard lock(g_writesMutex);
  return g_writes;
}

class EfbRamCopyTest : public testing::RendererSession {
 protected:
  void SetUp() override {
    testing::RendererSession::SetUp();
    if (IsSkipped()) return;
    {
      std::lock_guard lock(g_writesMutex);
      g_writes.clear();
    }
    std::memset(ram_, 0x11, sizeof(ram_));
    {
      std::lock_guard lock(g_writesMutex);
      g_writes.clear();
    }
    gx::register_host_range(ram_, sizeof(ram_));
    tessera_set_guest_write_hooks(nullptr, RecordWrite);
  }
  void TearDown() override {
    if (IsSkipped()) return;
    // The next test starts with a frame open and the frame worker idle, whatever this one left: a flush under the
    // GPU lock would otherwise wait for a worker that waits for the lock.
    tessera_begin_frame();
    tessera_wait_for_frame_worker();
    tessera_set_guest_write_hooks(nullptr, nullptr);
    efb_ram::shutdown();
  }

  // A copy texture in the surface's format whose texel (x, y) has red = red(x, y).
  static std::shared_ptr<TextureRef> Texture(uint32_t width, uint32_t height,
                                             const std::function<uint8_t(uint32_t, uint32_t)>& red) {
    auto texture = new_render_texture(width, height, kGpuFormatData, "test copy");
    const bool bgra = texture->format == WGPUTextureFormat_BGRA8Unorm;
    std::vector<uint8_t> bytes;
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t r = red(x, y);
        bytes.insert(bytes.end(), {bgra ? uint8_t(0x40) : r, 0x20, bgra ? r : uint8_t(0x40), 0xFF});
      }
    }
    write_texture(*texture, {bytes.data(), bytes.size()});
    return texture;
  }
  // 8 x 4 texels with red = base + 8y + x.
  static std::shared_ptr<TextureRef> CopyTexture(uint8_t base) {
    return Texture(8, 4, [base](uint32_t x, uint32_t y) { return static_cast<uint8_t>(base + 8 * y + x); });
  }

  // The frame's read-back steps, run by hand around one submission.
  static void ReadBackAsync(const std::function<void()>& betweenSubmitAndMap = [] {}) {
    std::lock_guard gpu(renderer_gpu_mutex());
    efb_ram::seal_async_downloads();
    testing::RunEncoder([](WGPUCommandEncoder encoder) { efb_ram::encode_async_downloads(encoder); });
    betweenSubmitAndMap();
    efb_ram::after_submit();
  }

  alignas(64) static inline uint8_t ram_[4096];
};

TEST_F(EfbRamCopyTest, ASmallCopyIsPrefilledThenLandsFromTheMapCallback) {
  efb_ram::schedule(ram_, 8, 4, GX_TF_I8, CopyTexture(0x40));
  EXPECT_EQ(std::vector<uint8_t>(ram_, ram_ + 32), std::vector<uint8_t>(32, 0xFF));
  EXPECT_EQ(ram_[32], 0x11);
  ASSERT_EQ(Writes().size(), 1u);
  EXPECT_EQ(Writes()[0].address, reinterpret_cast<uintptr_t>(ram_));
  EXPECT_EQ(Writes()[0].size, 32u);
  EXPECT_FALSE(efb_ram::has_pending(ram_));  // the asynchronous path is not a pending flush

  ReadBackAsync();
  ASSERT_TRUE(testing::PollUntil([] { return Writes().size() == 2; }));
  // I8 keeps red; one 8 x 4 tile in row order.
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(ram_[i], 0x40 + i) << i;
  EXPECT_EQ(ram_[32], 0x11);
  EXPECT_EQ(Writes()[1].size, 32u);
}

TEST_F(EfbRamCopyTest, TheFrameReadsTheCopyBackAfterItsSubmission) {
  ASSERT_TRUE(tessera_begin_frame());
  {
    std::lock_guard gpu(renderer_gpu_mutex());
    efb_ram::schedule(ram_, 8, 4, GX_CTF_R8, CopyTexture(0x80));
  }
  tessera_end_frame();
  ASSERT_TRUE(testing::PollUntil([] { return Writes().size() == 2; }));
  EXPECT_EQ(ram_[0], 0x80);
  EXPECT_EQ(ram_[31], 0x80 + 31);
  EXPECT_TRUE(tessera_begin_frame());
}

TEST_F(EfbRamCopyTest, AnInvalidatedDestinationNeverReceivesTheReadBackInFlight) {
  efb_ram::schedule(ram_, 8, 4, GX_TF_I8, CopyTexture(0x40));
  ReadBackAsync([] { efb_ram::invalidate_destination(ram_); });
  // The stale read-back is answered and dropped; the slot then takes the next copy.
  bool landed = false;
  ASSERT_TRUE(testing::PollUntil([&] {
    efb_ram::schedule(ram_, 8, 4, GX_TF_I8, CopyTexture(0x90));
    ReadBackAsync();
    for (int i = 0; i < 50 && Writes().size() < 2; ++i) wgpuInstanceProcessEvents(webgpu::g_instance);
    landed = Writes().size() >= 2;
    return landed;
  }));
  for (const Write& write : Writes()) EXPECT_NE(write.firstByte, 0x40);
  EXPECT_EQ(ram_[0], 0x90);
}

// The guest about to read one destination gets what the GPU owes it there: the older read-back still in flight
// lands first, then this frame's copy is written at once.
TEST_F(EfbRamCopyTest, AFlushOfOneDestinationLandsItsReadBackInFlightThenWritesThisFramesCopy) {
  ASSERT_TRUE(tessera_begin_frame());
  {
    std::lock_guard gpu(renderer_gpu_mutex());
    efb_ram::schedule(ram_, 8, 4, GX_TF_I8, CopyTexture(0x40));
    ReadBackAsync();
    efb_ram::schedule(ram_, 8, 4, GX_TF_I8, CopyTexture(0x90));
    EXPECT_TRUE(tessera_flush_efb_copy_to_ram(ram_));
    for (uint32_t i = 0; i < 32; ++i) ASSERT_EQ(ram_[i], 0x90 + i) << i;
    const std::vector<Write> writes = Writes();
    ASSERT_EQ(writes.size(), 3u) << "the pre-fill, the read-back in flight, this frame's copy";
    EXPECT_EQ(writes[1].firstByte, 0x40);
    EXPECT_EQ(writes[2].firstByte, 0x90);
    EXPECT_FALSE(efb_ram::has_pending(nullptr));
  }
  tessera_end_frame();
  EXPECT_EQ(ram_[0], 0x90);
}

TEST_F(EfbRamCopyTest, OnlyTheLaterOfTwoCopiesInAFrameIsReadBack) {
  efb_ram::schedule(ram_, 8, 4, GX_TF_I8, CopyTexture(0x40));
  efb_ram::schedule(ram_, 8, 4, GX_TF_I8, CopyTexture(0x60));
  ReadBackAsync();
  ASSERT_TRUE(testing::PollUntil([] { return Writes().size() == 2; }));
  EXPECT_EQ(ram_[0], 0x60);
  EXPECT_EQ(ram_[31], 0x60 + 31);
}

TEST_F(EfbRamCopyTest, AFlushWritesALargeCopyAtItsNativeSize) {
  // A 32 x 16 I8 copy (512 bytes) rendered at twice its size; each 2 x 2 block holds one value, so the linear
  // blit to the native size keeps it: texel (x, y) = 4x + y.
  const auto texture = Texture(64, 32, [](uint32_t x, uint32_t y) { return static_cast<uint8_t>(4 * (x / 2) + y / 2); });
  ASSERT_TRUE(tessera_begin_frame());
  {
    std::lock_guard gpu(renderer_gpu_mutex());
    efb_ram::schedule(ram_, 32, 16, GX_TF_I8, texture);
    EXPECT_TRUE(efb_ram::has_pending(ram_));
    EXPECT_EQ(ram_[0], 0x11);
  }
  // A flush waits for the frame worker, which takes the GPU lock: it is asked for without the lock.
  EXPECT_TRUE(tessera_flush_efb_copy_to_ram(ram_));
  // I8 tiles are 8 x 4, four across: tile (tx, ty) starts at 32 (4 ty + tx).
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 32; ++x) {
      const uint32_t at = 32 * (4 * (y / 4) + x / 8) + 8 * (y % 4) + x % 8;
      ASSERT_EQ(ram_[at], 4 * x + y) << x << "," << y;
    }
  }
  EXPECT_EQ(ram_[512], 0x11);
  ASSERT_EQ(Writes().size(), 1u);
  EXPECT_EQ(Writes()[0].size, 512u);
  tessera_end_frame();
}

TEST_F(EfbRamCopyTest, LargeCopiesAndThe33rdDestinationWaitForAFlush) {
  for (uint32_t i = 0; i < 33; ++i) efb_ram::schedule(ram_ + 64 * i, 8, 4, GX_TF_I8, CopyTexture(0));
  EXPECT_FALSE(efb_ram::has_pending(ram_ + 64 * 31));
  EXPECT_TRUE(efb_ram::has_pending(ram_ + 64 * 32));
  EXPECT_EQ(ram_[64 * 31], 0xFF);
  EXPECT_EQ(ram_[64 * 32], 0x11);  // never pre-filled
  efb_ram::schedule(ram_ + 3000, 16, 8, GX_TF_RGBA8, CopyTexture(0));  // 512 bytes
  EXPECT_TRUE(efb_ram::has_pending(ram_ + 3000));
  EXPECT_EQ(ram_[3000], 0x11);
  efb_ram::cancel();
  EXPECT_FALSE(efb_ram::has_pending(nullptr));
}

TEST_F(EfbRamCopyTest, ADestinationShorterThanTheCopyIsNeverWritten) {
  uint8_t* nearEnd = ram_ + sizeof(ram_) - 16;
  efb_ram::schedule(nearEnd, 8, 4, GX_TF_I8, CopyTexture(0));
  EXPECT_EQ(std::vector<uint8_t>(nearEnd, nearEnd + 16), std::vector<uint8_t>(16, 0x11));
  EXPECT_TRUE(Writes().empty());
  EXPECT_FALSE(efb_ram::has_pending(nullptr));
  ASSERT_FALSE(testing::CapturedLines().empty());
  EXPECT_NE(testing::CapturedLines().back().message.find("has 16 bytes of guest memory, the copy takes 32"),
            std::string::npos);
}
}  // namespace
}  // namespace tessera::gfx
