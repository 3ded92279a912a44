// The bridge's guest GX entries and the gather pipe driven with random arguments in random orders on a running
// renderer (setters, texture and palette loads, copies, draws of every primitive, display lists, frame ends): the
// process never stops, and no WebGPU validation error gets through (one would end it). Each run has a fixed seed;
// a child that stops names its seed, its call and the action it was in.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <random>
#include <string>

#include "hle/gx/gx_begin.h"
#include "hle/gx/gx_display_list_call.h"
#include "hle/gx/gx_display_list_record.h"
#include "hle/gx/gx_efb_copy_overrides.h"
#include "hle/gx/gx_frame_boundary.h"
#include "hle/gx/gx_guest_pointer.h"
#include "hle/gx/gx_pixel_tev_overrides.h"
#include "hle/gx/gx_tex_load.h"
#include "hle/gx/gx_tex_obj_init.h"
#include "hle/gx/gx_texture_invalidate.h"
#include "hle/gx/gx_transform_overrides.h"
#include "hle/gx/gx_vertex_desc_overrides.h"
#include "live_gx_bridge.h"
#include "support/death_test_style.h"
#include "tessera/gx/gx_extension.h"

namespace {
constexpr uint32_t kCallsPerRun = 6000;
constexpr uint32_t kRandomData = 0x80800000;  // random bytes: texels, palettes, matrices, vertex arrays
constexpr uint32_t kRandomDataBytes = 0x200000;
constexpr uint32_t kDisplayLists = 0x80A00000;  // lists recorded here
constexpr uint32_t kDisplayListBytes = 0x10000;
constexpr uint32_t kCopyDestinations = 0x80B00000;
constexpr uint32_t kTexObjs = 0x80C00000;  // eight objects of 0x40 bytes
constexpr uint32_t kTlutObjs = 0x80C01000;  // eight objects of 0x10 bytes
constexpr uint8_t kPrimitives[] = {0x80, 0x88, 0x90, 0x98, 0xA0, 0xA8, 0xB0, 0xB8};
constexpr uint32_t kTexFormats[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 14, 0x11, 0x13, 0x16, 0x26};
constexpr uint32_t kCopyFormats[] = {0, 1, 2, 3, 4, 5, 6, 0x11, 0x13, 0x16, 0x20, 0x27, 0x28, 0x29, 0x2A,
                                     0x2B, 0x2C, 0x30, 0x39, 0x3A, 0x3C, 0x26};

class Driver {
 public:
  explicit Driver(uint32_t seed) : rng_(seed) {}

  uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
  bool OneIn(uint32_t n) { return Below(n) == 0; }
  uint32_t Word() { return static_cast<uint32_t>(rng_()); }
  // Mostly a value below n, now and then any word: the bridge and the layer must take both.
  uint32_t Field(uint32_t n) { return OneIn(24) ? Word() : Below(n); }
  template <typename T, size_t N>
  T Of(const T (&values)[N]) {
    return OneIn(24) ? static_cast<T>(Word()) : values[Below(N)];
  }
  float Float() {
    switch (Below(16)) {
      case 0: return std::numeric_limits<float>::quiet_NaN();
      case 1: return std::numeric_limits<float>::infinity();
      case 2: return -1e30f;
      case 3: return std::bit_cast<float>(Word());
      default: return std::uniform_real_distribution<float>(-2.0f, 2.0f)(rng_);
    }
  }
  // Random guest data, now and then address 0 or any address of MEM1.
  uint32_t Data(uint32_t bytes) {
    if (OneIn(32)) return OneIn(2) ? 0 : 0x80000000 + Below(0x01800000);
    return kRandomData + (Below(kRandomDataBytes - bytes) & ~31u);
  }
  uint32_t TexObj() { return kTexObjs + 0x40 * Below(8); }
  uint32_t TlutObj() { return kTlutObjs + 0x10 * Below(8); }
  // A copy or frame size: mostly within the EFB, now and then past any device.
  uint32_t Side() { return OneIn(16) ? 0xFFFF - Below(4) : Below(700); }

  bool recording = false;  // a display list is being recorded

 private:
  std::mt19937 rng_;
};

struct Action {
  const char* name;
  uint32_t weight;
  void (*run)(Driver& d);
};

// The next frame begun (a display copy ends the frame it presents) and the worker let finish opening it: pipe
// register loads racing that opening are a fault of their own, with a test of its own.
void LetTheWorkerOpenTheFrame() {
  EnsureTesseraFrameActive();
  tessera_wait_for_frame_worker();
}

void PipeCommand(Driver& d) {
  switch (d.Below(8)) {
    case 0:  // BP load, texture registers now and then
      GX_HLE_FIFO_Write8(0x61);
      GX_HLE_FIFO_Write32(d.OneIn(3) ? (0x80 + d.Below(0x40)) << 24 | (d.Word() & 0xFFFFFF) : d.Word());
      break;
    case 1:  // CP load
      GX_HLE_FIFO_Write8(0x08);
      GX_HLE_FIFO_Write8(d.Word());
      GX_HLE_FIFO_Write32(d.Word());
      break;
    case 2: {  // XF load of a few words
      const uint32_t count = d.Below(8);
      GX_HLE_FIFO_Write8(0x10);
      GX_HLE_FIFO_Write16(count);
      GX_HLE_FIFO_Write16(d.OneIn(2) ? 0x1000 + d.Below(0x60) : d.Word());
      for (uint32_t i = 0; i <= count; ++i) {
        GX_HLE_FIFO_Write32(d.OneIn(2) ? std::bit_cast<uint32_t>(d.Float()) : d.Word());
      }
      break;
    }
    case 3:  // indexed XF load
      GX_HLE_FIFO_Write8(0x20 + 8 * d.Below(4));
      GX_HLE_FIFO_Write32(d.Word());
      break;
    case 4:  // display-list call from the pipe
      GX_HLE_FIFO_Write8(0x40);
      GX_HLE_FIFO_Write32(d.Data(256));
      GX_HLE_FIFO_Write32(d.Field(256) & ~31u);
      break;
    case 5: {  // a draw command with its vertex bytes, or fewer or more of them
      GX_HLE_FIFO_Write8(d.Of(kPrimitives) | d.Below(8));
      const uint32_t count = d.Field(12);
      GX_HLE_FIFO_Write16(count);
      for (uint32_t i = d.Below(96); i > 0; --i) GX_HLE_FIFO_Write8(d.Word());
      break;
    }
    default:
      for (uint32_t i = d.Below(16) + 1; i > 0; --i) GX_HLE_FIFO_Write8(d.Word());
  }
}

void Draw(Driver& d) {
  const uint32_t count = d.Field(10);
  GX__Begin_800357d0(d.Of(kPrimitives), d.Field(8), count);
  for (uint32_t i = d.Below(4 * std::min<uint32_t>(count, 16) + 1); i > 0; --i) {
    if (d.OneIn(2)) {
      GX_HLE_FIFO_WriteFloat(d.Float());
    } else {
      GX_HLE_FIFO_Write8(d.Word());
    }
  }
  GX__End_80133a30();
}

void VertexLayout(Driver& d) {
  if (d.OneIn(4)) GX__ClearVtxDesc_800341f0();
  GX__SetVtxDesc_80033940(d.Field(26), d.Field(4));
  GX__SetVtxAttrFmt_80034230(d.Field(8), d.Field(26), d.Field(3), d.Field(8), d.Field(32));
  if (d.OneIn(3)) GX__SetArray_80034900(d.Field(26), d.Data(0x1000), d.Field(64));
}

void TexGen(Driver& d) {
  GX__SetNumTexGens_80034ba0(d.Field(10));
  GX__SetTexCoordGen2_80034950(d.Field(9), d.Field(12), d.Field(22), d.Field(64), d.Field(2), d.Field(128));
  if (d.OneIn(2)) GX__SetLineWidth_80035a00(d.Word(), d.Field(8));
  if (d.OneIn(2)) GX__SetPointSize_80035a40(d.Word(), d.Field(8));
  if (d.OneIn(2)) GX__EnableTexOffsets_80035a80(d.Field(8), d.Field(2), d.Field(2));
  if (d.OneIn(3)) GX__SetTexCoordScaleManually_80037A10(d.Field(8), d.Field(2), d.Word(), d.Word());
}

void Tev(Driver& d) {
  const uint32_t stage = d.Field(16);
  GX__SetNumTevStages_80038c20(d.Field(17));
  switch (d.Below(8)) {
    case 0: GX__SetTevOp_80038580(stage, d.Field(5)); break;
    case 1: GX__SetTevOrder_80038ac0(stage, d.Field(9), d.OneIn(4) ? 0xFF : d.Field(8), d.Field(9)); break;
    case 2: GX__SetTevColorIn_80038620(stage, d.Field(16), d.Field(16), d.Field(16), d.Field(16)); break;
    case 3: GX__SetTevAlphaIn_80038660(stage, d.Field(8), d.Field(8), d.Field(8), d.Field(8)); break;
    case 4: GX__SetTevColorOp_800386a0(stage, d.Field(16), d.Field(4), d.Field(4), d.Field(2), d.Field(4)); break;
    case 5: GX__SetTevAlphaOp_80038700(stage, d.Field(16), d.Field(4), d.Field(4), d.Field(2), d.Field(4)); break;
    case 6:
      GX__SetTevKColorSel_80038890(stage, d.Field(32));
      GX__SetTevKAlphaSel_800388e0(stage, d.Field(32));
      break;
    default:
      GX__SetTevSwapMode_80038930(stage, d.Field(4), d.Field(4));
      GX__SetTevSwapModeTable_80038970(d.Field(4), d.Field(4), d.Field(4), d.Field(4), d.Field(4));
  }
  if (d.OneIn(4)) GX__SetTevColor_80038760(d.Field(4), d.Word());
  if (d.OneIn(4)) GX__SetTevKColor_80038830(d.Field(4), d.Word());
}

void Indirect(Driver& d) {
  GX__SetNumIndStages_80038440(d.Field(5));
  GX__SetIndTexOrder_80038370(d.Field(4), d.Field(9), d.Field(9));
  GX__SetIndTexCoordScale_80038270(d.Field(4), d.Field(10), d.Field(10));
  if (d.OneIn(2)) GX__SetIndTexMtx_80038130(d.Field(10), d.Data(32), d.Field(64) - 32);
  if (d.OneIn(2)) {
    GX__SetTevIndirect_800380c0(d.Field(16), d.Field(4), d.Field(4), d.Field(8), d.Field(12), d.Field(8), d.Field(8),
                                d.Field(2), d.Field(2), d.Field(4));
  } else {
    GX__SetTevIndWarp_800384b0(d.Field(16), d.Field(4), d.Field(2), d.Field(2), d.Field(12));
  }
}

void PixelAndChannels(Driver& d) {
  switch (d.Below(10)) {
    case 0: GX__SetBlendMode_800390f0(d.Field(5), d.Field(8), d.Field(8), d.Field(16)); break;
    case 1: GX__SetZMode_800391A0(d.Field(2), d.Field(8), d.Field(2)); break;
    case 2: GX__SetAlphaCompare_800389F0(d.Field(8), d.Word(), d.Field(4), d.Field(8), d.Word()); break;
    case 3: GX__SetCullMode_80035ac0(d.Field(4)); break;
    case 4: GX__SetDstAlpha_800392f0(d.Field(2), d.Word()); break;
    case 5: GX__SetPixelFmt_80039210(d.Field(8), d.Field(4)); break;
    case 6: GX__SetFog_80038c50(d.Field(8), d.Float(), d.Float(), d.Float(), d.Float(), d.Word()); break;
    case 7: GX__SetZTexture_80038a30(d.Field(3), d.Of(kTexFormats), d.Word()); break;
    case 8:
      GX__SetNumChans_80036d60(d.Field(3));
      GX__SetChanCtrl_80036D90(d.Field(6), d.Field(2), d.Field(2), d.Field(2), d.Field(256), d.Field(3), d.Field(3));
      break;
    default:
      GX__SetColorUpdate_80039140(d.Field(2));
      GX__SetAlphaUpdate_80039170(d.Field(2));
      GX__SetZCompLoc_800391E0(d.Field(2));
      GX__SetChanMatColor_80036C80(d.Field(2), d.Word());
  }
}

void Transform(Driver& d) {
  switch (d.Below(6)) {
    case 0:
      GX__SetViewport_80039db0(d.Float() * 640, d.Float() * 480, d.Float() * 640, d.Float() * 480, d.Float(),
                               d.Float());
      break;
    case 1: GX__SetScissor_80039E30(d.Field(700), d.Field(600), d.Field(700), d.Field(600)); break;
    case 2:
      GX__SetScissorBoxOffset_80039ef0(static_cast<int32_t>(d.Field(2048)) - 1024,
                                       static_cast<int32_t>(d.Field(2048)) - 1024);
      break;
    case 3: GX__SetProjection_800399e0(d.Data(64), d.Field(2)); break;
    case 4: GX__LoadPosMtxImm_80039ae0(d.Data(48), d.Field(64)); break;
    default:
      GX__LoadTexMtxImm_80039C20(d.Data(48), d.Field(128), d.Field(2));
      GX__SetCurrentMtx_80039C00(d.Field(64));
  }
}

void Texture(Driver& d) {
  const uint32_t obj = d.TexObj();
  const uint32_t width = d.OneIn(8) ? d.Field(1025) : d.Below(64) + 1;
  const uint32_t height = d.OneIn(8) ? d.Field(1025) : d.Below(64) + 1;
  switch (d.Below(5)) {
    case 0:
    case 1:
      GX__InitTexObj_80037030(obj, d.Data(0x10000), width, height, d.Of(kTexFormats), d.Field(4), d.Field(4),
                              d.Field(2));
      break;
    case 2:
      GX__InitTexObjCI_80037240(obj, d.Data(0x10000), width, height, d.Field(12), d.Field(4), d.Field(4), d.Field(2),
                                d.Field(20));
      break;
    case 3:
      GX__InitTexObjLOD_80037290(obj, d.Field(8), d.Field(2), d.Float() * 10, d.Float() * 10, d.Float() * 10,
                                 d.Field(2), d.Field(2), d.Field(4));
      break;
    default:
      GX__InitTlutObj_800377e0(d.TlutObj(), d.Data(0x8000), d.Field(4), d.OneIn(8) ? d.Word() : d.Below(257));
      GX__LoadTlut_80037810(d.TlutObj(), d.Field(20));
      return;
  }
  GX__LoadTexObj_80037780(obj, d.Field(8));
  if (d.OneIn(16)) GX__InvalidateTexAll_80037980();
}

void Copy(Driver& d) {
  if (d.recording) return;  // a list holds no copies
  if (d.OneIn(3)) {
    GX__SetDispCopySrc_80035b80(d.Field(640), d.Field(528), d.Side(), d.Side());
    GX__SetDispCopyDst_80035c00(d.Side(), d.Side());
    GX__CopyDisp_800363b0(kCopyDestinations, d.Field(2));
    LetTheWorkerOpenTheFrame();
    return;
  }
  GX__SetTexCopySrc_80035bc0(d.Field(640), d.Field(528), d.Side(), d.Side());
  GX__SetTexCopyDst_80035c30(d.Side(), d.Side(), d.Of(kCopyFormats), d.Field(2));
  GX__CopyTex_800364f0(kCopyDestinations + 0x40000 * d.Below(4), d.Field(2));
  if (d.OneIn(4)) GX__DrawDone_800350e0();
}

void FrameBuffer(Driver& d) {
  if (d.recording) return;
  GXCreateFrameBuffer(d.Side(), d.Side());
  if (d.OneIn(4)) return;  // left open for the frame end
  GXRestoreFrameBuffer();
}

void DisplayList(Driver& d) {
  if (d.recording) {
    d.recording = false;
    const uint32_t size = GX__EndDisplayList_80039860();
    GX__CallDisplayList_80039910(kDisplayLists, size);
    return;
  }
  if (d.OneIn(3)) {
    GX__CallDisplayList_80039910(d.Data(512), d.Field(512) & ~31u);
    return;
  }
  d.recording = true;
  GX__BeginDisplayList_800397a0(kDisplayLists, kDisplayListBytes);
}

void FrameEnd(Driver& d) {
  if (d.recording) return;
  gx_live::NextFrame();
  LetTheWorkerOpenTheFrame();
}

constexpr Action kActions[] = {
    {"pipe command", 6, &PipeCommand},
    {"draw", 10, &Draw},
    {"vertex layout", 3, &VertexLayout},
    {"texgen", 2, &TexGen},
    {"tev", 4, &Tev},
    {"indirect", 2, &Indirect},
    {"pixel and channels", 2, &PixelAndChannels},
    {"transform", 2, &Transform},
    {"texture", 4, &Texture},
    {"copy", 1, &Copy},
    {"frame buffer", 1, &FrameBuffer},
    {"display list", 1, &DisplayList},
    {"frame end", 1, &FrameEnd},
};

// What a stopping child names, written by the abort handler (no allocation there).
char g_where[128];

void SayWhereOnAbort(int) {
  const ssize_t ignored = write(STDERR_FILENO, g_where, std::strlen(g_where));
  (void)ignored;
  std::_Exit(134);
}

[[noreturn]] void DriveAndFinish(uint32_t seed) {
  gx_live::Start();
  Driver d(seed);
  std::mt19937 fill(seed);
  uint8_t* data = GxBridge::GuestPointer(kRandomData, kRandomDataBytes);
  for (uint32_t i = 0; i < kRandomDataBytes; ++i) data[i] = static_cast<uint8_t>(fill());
  uint32_t totalWeight = 0;
  for (const Action& a : kActions) totalWeight += a.weight;
  std::signal(SIGABRT, &SayWhereOnAbort);
  uint32_t guestFaults = 0;
  for (uint32_t call = 0; call < kCallsPerRun; ++call) {
    uint32_t pick = d.Below(totalWeight);
    const Action* action = kActions;
    while (pick >= action->weight) pick -= (action++)->weight;
    std::snprintf(g_where, sizeof(g_where), "stopped: seed %u, call %u (%s)\n", seed, call, action->name);
    // A guest access outside guest memory is the guest's own fault, which the runtime raises as an exception.
    try {
      action->run(d);
    } catch (const std::exception&) {
      ++guestFaults;
    }
  }
  if (d.recording) GX__EndDisplayList_80039860();
  std::snprintf(g_where, sizeof(g_where), "stopped: seed %u, in the last frame's encoding\n", seed);
  gx_live::Finish();
  std::fprintf(stderr, "seed %u: %u calls, %u guest access faults\n", seed, kCallsPerRun, guestFaults);
  gx_live::Exit(0, "the process went on");
}

class GxRandomDriverTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(GxRandomDriverTest, NoCallOrderOrArgumentStopsTheProcess) {
  if (!tessera::testing::HasDisplay()) GTEST_SKIP() << "needs a display (scripts/test starts Xvfb)";
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  EXPECT_EXIT(DriveAndFinish(GetParam()), testing::ExitedWithCode(0), "the process went on")
      << "seed " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Seeds, GxRandomDriverTest, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return "Seed" + std::to_string(info.param);
                         });
}  // namespace
