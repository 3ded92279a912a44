// The bridge's guest GX entries and the gather pipe driven with random and hostile arguments in random orders on a
// running renderer: every entry the bridge registers (also through its guest-call adapter, with hostile registers),
// setters, FIFO objects and GXInit again, texture and palette objects and loads, copies and their set-up, the
// engine's quads and vertex layouts, draws of every primitive and past the stage's 4 KB window, display lists
// recorded into hostile buffers and called with hostile sizes, frame ends and copies during a recording,
// data-cache operations over copy destinations, and pipe commands of every kind with their operands over their
// whole ranges (XF loads of any length among them), sent as stores of random widths, as the translator's 32-byte
// bursts, as bursts of any size and through the guest's store paths. Hostile pointers: the pipe, the MMIO window,
// the ends of MEM1 and MEM2, their mirrors, the gaps behind them and the top of the address space.
//
// The process never stops, no WebGPU validation error gets through (one would end it), and no exception leaves a
// pipe store, a draw or a display-list call. The only exceptions let out are the guest memory faults of the entries
// documented to raise them to the game (kGuestFaultEntries: a colour, matrix, descriptor or format list, texture
// object or layout quad at an address the console library would fault on too); they are counted apart, by entry.
// Anything else that escapes ends the seed, naming it, the call and the action.
//
// Knobs for sweeps outside CI (the ctest cases run the defaults), kept stable for the tools that read the figures:
//   BRACKENHOLD_GX_RANDOM_SEEDS    the seeds: numbers and ranges, "1-100" or "3,17,40-45" (default 1-8)
//   BRACKENHOLD_GX_RANDOM_CALLS    calls per seed (default 6000)
//   BRACKENHOLD_GX_RANDOM_HANG_S   seconds one call may take before the seed counts as hung and ends (default 300)
//   BRACKENHOLD_GX_RANDOM_LOG_DIR  a folder: each seed's standard error goes to seed-<S>.log there, and its line
//                                  count joins the figures
//   BRACKENHOLD_GX_RANDOM_RSS_EVERY N: every N calls (and after the last) one line "gx random driver: seed S: call
//                                  C: VmRSS V RssAnon A RssFile F RssShmem H Guest G KiB" to standard output
//                                  (default 0: none); guest memory is a shared mapping, G of RssShmem (its mirrors
//                                  count again), the heap shows in RssAnon
// Each seed writes one line of figures to standard output (and its log):
//   gx random driver: seed S: C calls (E of R registrations through their adapter), F guest faults [entry xN, ...],
//   T ms, RSS A KiB at the half, B KiB at the end[, L log lines]
#include <gtest/gtest.h>

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "cpu/cpu_context.h"
#include "hle/gx/gx_begin.h"
#include "hle/gx/gx_breakpoints.h"
#include "hle/gx/gx_display_list_call.h"
#include "hle/gx/gx_display_list_record.h"
#include "hle/gx/gx_display_list_walk.h"
#include "hle/gx/gx_efb_copy_overrides.h"
#include "hle/gx/gx_engine_draw.h"
#include "hle/gx/gx_frame_boundary.h"
#include "hle/gx/gx_guest_pointer.h"
#include "hle/gx/gx_init.h"
#include "hle/gx/gx_pixel_tev_overrides.h"
#include "hle/gx/gx_registration.h"
#include "hle/gx/gx_tex_load.h"
#include "hle/gx/gx_tex_obj_init.h"
#include "hle/gx/gx_texture_invalidate.h"
#include "hle/gx/gx_transform_overrides.h"
#include "hle/gx/gx_vertex_desc_overrides.h"
#include "hle/os/cache_operations.h"
#include "live_gx_bridge.h"
#include "memory/access_violation.h"
#include "memory/big_endian_bytes.h"
#include "memory/memory.h"
#include "support/death_test_style.h"
#include "tessera/gx/gx_extension.h"

namespace {
constexpr uint32_t kDefaultCalls = 6000;
constexpr uint32_t kDefaultSeeds = 8;
constexpr uint32_t kDefaultHangSeconds = 300;
constexpr uint32_t kRandomData = 0x80800000;  // random bytes: texels, palettes, matrices, vertex arrays
constexpr uint32_t kRandomData2 = 0x90800000;  // more of them in MEM2
constexpr uint32_t kRandomDataBytes = 0x200000;
constexpr uint32_t kDisplayLists = 0x80A00000;  // lists recorded here
constexpr uint32_t kDisplayListBytes = 0x10000;
constexpr uint32_t kCopyDestinations = 0x80B00000;
constexpr uint32_t kTexObjs = 0x80C00000;  // eight objects of 0x40 bytes
constexpr uint32_t kTlutObjs = 0x80C01000;  // eight objects of 0x10 bytes
constexpr uint32_t kGuestStack = 0x80400000;
constexpr uint32_t kPipe = 0xCC008000;
constexpr uint8_t kPrimitives[] = {0x80, 0x88, 0x90, 0x98, 0xA0, 0xA8, 0xB0, 0xB8};
constexpr uint32_t kTexFormats[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 14, 0x11, 0x13, 0x16, 0x26};
constexpr uint32_t kCopyFormats[] = {0, 1, 2, 3, 4, 5, 6, 0x11, 0x13, 0x16, 0x20, 0x27, 0x28, 0x29, 0x2A,
                                     0x2B, 0x2C, 0x30, 0x39, 0x3A, 0x3C, 0x26};

// The entries that raise a guest memory fault of their own to the game, as the console library would fault:
// colours, signed colours and indirect matrices read by reference, descriptor and format lists read and written,
// texture-object words written and read back, and the layout quads' guest inputs.
constexpr uint32_t kGuestFaultEntries[] = {
    0x80038130, 0x80036BA0, 0x80036C80, 0x80038760, 0x800387C0, 0x80038830, 0x80038C50,  // colours, matrices
    0x80033BB0, 0x80033FA0, 0x80034160, 0x800343D0, 0x80034620, 0x80034880,              // descriptor lists
    0x80037030, 0x80037170, 0x80037174, 0x80037188, 0x8003719C, 0x800371B0, 0x800371C4,  // texture objects
    0x800371D8, 0x80037240, 0x80037290, 0x80037430, 0x80037520,                          //
    0x801A2E60, 0x801A33C0,                                                              // layout quads
};

bool RaisesGuestFaults(uint32_t entry) {
  for (const uint32_t address : kGuestFaultEntries) {
    if (address == entry) return true;
  }
  return false;
}

const char* EntryName(uint32_t entry) {
  for (const TranslatedFunctionInfo& info : GxRegistrations()) {
    if (info.guestAddress == entry) return info.name;
  }
  return "an unregistered entry";
}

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
  // Guest data of `bytes`: mostly the random bytes (in either bank, through any mirror), now and then a hostile
  // address: the pipe, the MMIO window, across the end of MEM1, MEM2, the overlay or the locked cache, a gap, the
  // top of the address space, 0 or any word.
  uint32_t Pointer(uint32_t bytes) {
    const uint32_t offset = Below(kRandomDataBytes - std::min(bytes, kRandomDataBytes - 32)) & ~31u;
    const uint32_t across = Below(2 * std::min(bytes, 0x10000u) + 1);
    switch (Below(40)) {
      case 0: return 0;
      case 1: return kPipe + Below(0x100);
      case 2: return 0xCC000000 + (Word() & 0x01FFFFFC);
      case 3: return 0x81800000 - across;
      case 4: return 0x01800000 - across;
      case 5: return 0x98000000 - across;
      case 6: return 0x81A00000 - across;
      case 7: return 0xE0101000 - across;
      case 8: return 0xFFFFFFFF - Below(bytes + 1);
      case 9: return 0x01800000 + (Word() & 0x00FFFFFC);
      case 10: return Word();
      case 11: return (kRandomData + offset) & 0x01FFFFFF;  // physical
      case 12: return 0xC0000000 | ((kRandomData + offset) & 0x01FFFFFF);  // uncached
      case 13: return (kRandomData2 + offset) & 0x1FFFFFFF;
      case 14: return 0xD0000000 | ((kRandomData2 + offset) & 0x0FFFFFFF);
      case 15:
      case 16:
      case 17: return kRandomData2 + offset;
      default: return kRandomData + offset;
    }
  }
  uint32_t TexObj() { return OneIn(16) ? Pointer(0x40) : kTexObjs + 0x40 * Below(8); }
  uint32_t TlutObj() { return OneIn(16) ? Pointer(0x10) : kTlutObjs + 0x10 * Below(8); }
  // A copy or frame size: mostly within the EFB, now and then past any device.
  uint32_t Side() { return OneIn(16) ? 0xFFFF - Below(4) : Below(700); }
  uint32_t CopyDestination() { return OneIn(8) ? Pointer(0x40000) : kCopyDestinations + 0x40000 * Below(4); }

  // Calls a documented guest-fault entry: its guest memory fault is counted; any other exception goes on.
  template <typename Call>
  void MayFault(uint32_t entry, Call call) {
    try {
      call();
    } catch (const Memory::AccessViolation&) {
      if (!RaisesGuestFaults(entry)) throw;
      ++guestFaults[EntryName(entry)];
    }
  }

  std::map<std::string, uint32_t> guestFaults;
  std::set<uint32_t> entriesCalled;  // through the guest-call adapter

 private:
  std::mt19937 rng_;
};

bool Recording() { return g_dlRecordState.active; }

// What a stopping child names, written by the abort handler and the hang watch (no allocation there): the seed,
// call and action, and the entry an action called with its registers.
char g_where[160];
char g_detail[160];
std::atomic<uint64_t> g_callsStarted{0};
int g_stderr = STDERR_FILENO;  // the parent's end, when the log goes to a file

void Say(const char* text) {
  const ssize_t ignored = write(g_stderr, text, std::strlen(text));
  (void)ignored;
}

void SayWhere() {
  Say(g_where);
  Say(g_detail);
}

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

using Bytes = std::vector<uint8_t>;

void Put(Bytes& out, uint32_t value, size_t byteCount) {
  out.resize(out.size() + byteCount);
  BigEndian::Store(out.data() + out.size() - byteCount, value, byteCount);
}
void Put16(Bytes& out, uint32_t value) { Put(out, value, 2); }
void Put32(Bytes& out, uint32_t value) { Put(out, value, 4); }

// One pipe command of any kind, its operands over their whole ranges.
void AppendCommand(Driver& d, Bytes& out) {
  switch (d.Below(12)) {
    case 0:  // BP load, texture registers now and then
      out.push_back(0x61);
      Put32(out, d.OneIn(3) ? (0x80 + d.Below(0x40)) << 24 | (d.Word() & 0xFFFFFF) : d.Word());
      break;
    case 1:
    case 2: {  // CP load: the layout, the arrays (hostile bases, any stride) or any register
      static constexpr uint8_t kBanks[] = {0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0};
      const uint8_t bank = d.Of(kBanks);
      const uint8_t reg = bank == 0x50 || bank == 0x60 ? bank : static_cast<uint8_t>(bank | d.Below(16));
      out.push_back(static_cast<uint8_t>(0x08 | d.Below(8)));
      out.push_back(reg);
      Put32(out, (reg & 0xF0) == 0xA0 ? d.Pointer(0x1000) : (reg & 0xF0) == 0xB0 && !d.OneIn(4) ? d.Below(64)
                                                                                              : d.Word());
      break;
    }
    case 3: {  // XF load of any length, now and then of the most words a load takes
      const uint32_t count = d.OneIn(48) ? d.Below(0x10000) : d.Below(64);
      out.push_back(static_cast<uint8_t>(0x10 | d.Below(8)));
      Put16(out, count);
      Put16(out, d.OneIn(2) ? 0x1000 + d.Below(0x60) : d.Word());
      for (uint32_t i = 0; i <= count; ++i) Put32(out, d.OneIn(2) ? std::bit_cast<uint32_t>(d.Float()) : d.Word());
      break;
    }
    case 4:  // indexed XF load
      out.push_back(static_cast<uint8_t>(0x20 + d.Below(0x20)));
      Put32(out, d.Word());
      break;
    case 5:  // display-list call: a recorded list, random bytes or a hostile one, of a hostile size now and then
      out.push_back(static_cast<uint8_t>(0x40 | d.Below(8)));
      Put32(out, d.OneIn(2) ? kDisplayLists : d.Pointer(256));
      Put32(out, d.OneIn(8) ? d.Word() : d.Field(512) & ~31u);
      break;
    case 6:
    case 7:
    case 8: {  // a draw with its vertex bytes under the bridge's layout, or fewer or more; past 4 KB now and then
      const uint8_t opcode = static_cast<uint8_t>(d.Of(kPrimitives) | d.Below(8));
      const uint32_t count = d.OneIn(8) ? 200 + d.Below(800) : d.Field(16) & 0xFFFF;
      out.push_back(opcode);
      Put16(out, count);
      uint64_t bytes = uint64_t{count} * GxBridge::CalcDLVertexSize(opcode & 7);
      if (bytes > 0x40000 || d.OneIn(8)) bytes = d.Below(96);
      for (uint64_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(d.Word()));
      break;
    }
    default:  // NOPs, cache invalidations and unknown bytes
      for (uint32_t i = d.Below(8) + 1; i > 0; --i) out.push_back(static_cast<uint8_t>(d.Word()));
  }
}

// Bytes into the pipe: stores of random widths (the float one among them), the translator's 32-byte bursts, bursts
// of any size, or the guest's own store paths at pipe addresses; or a mix of all.
void SendToThePipe(Driver& d, const Bytes& bytes) {
  const uint32_t mode = d.Below(5);
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t left = bytes.size() - at;
    const uint32_t how = mode == 4 ? d.Below(4) : mode;
    if (how == 1 && left >= 32) {
      GX_HLE_FIFO_WriteBurst(bytes.data() + at, 32);
      at += 32;
      continue;
    }
    if (how == 2) {
      const size_t piece = std::min<size_t>(left, 1 + d.Below(64));
      GX_HLE_FIFO_WriteBurst(bytes.data() + at, static_cast<uint32_t>(piece));
      at += piece;
      continue;
    }
    static constexpr uint32_t kWidths[] = {1, 2, 4, 8};
    uint32_t width = kWidths[d.Below(how == 3 ? 4 : 3)];
    while (width > left) width /= 2;
    uint64_t value = 0;
    for (uint32_t i = 0; i < width; ++i) value = (value << 8) | bytes[at + i];
    const uint32_t address = kPipe + d.Below(0x100);
    const uint32_t word = static_cast<uint32_t>(value);
    if (how == 3) {
      switch (width) {
        case 1: Memory::Write8(address, static_cast<uint8_t>(value)); break;
        case 2: Memory::Write16(address, static_cast<uint16_t>(value)); break;
        case 4: Memory::Write32(address, word); break;
        default: Memory::Write64(address, value);
      }
    } else if (width == 1) {
      GX_HLE_FIFO_Write8(word);
    } else if (width == 2) {
      GX_HLE_FIFO_Write16(word);
    } else if (d.OneIn(2) && !std::isnan(std::bit_cast<float>(word))) {
      GX_HLE_FIFO_WriteFloat(std::bit_cast<float>(word));
    } else {
      GX_HLE_FIFO_Write32(word);
    }
    at += width;
  }
}

void PipeStream(Driver& d) {
  Bytes bytes;
  for (uint32_t i = d.Below(8) + 1; i > 0; --i) AppendCommand(d, bytes);
  SendToThePipe(d, bytes);
}

void Draw(Driver& d) {
  const uint32_t count = d.OneIn(16) ? 300 + d.Below(700) : d.Field(10);
  GX__Begin_800357d0(d.Of(kPrimitives), d.Field(8), count);
  for (uint32_t i = d.Below(4 * std::min<uint32_t>(count, 400) + 1); i > 0; --i) {
    if (d.OneIn(2)) {
      GX_HLE_FIFO_WriteFloat(d.Float());
    } else {
      GX_HLE_FIFO_Write8(d.Word());
    }
  }
  if (d.OneIn(2)) {
    GX__End_80133a30();
  } else {
    GX__End_80138110();
  }
}

// A descriptor or format list in guest memory (or at a hostile address) for the list forms.
uint32_t LayoutList(Driver& d, uint32_t entryBytes) {
  const uint32_t list = d.Pointer(entryBytes * 28);
  if (!Memory::Contains(list, entryBytes * 28)) return list;
  for (uint32_t i = 0; i < 27; ++i) {
    Memory::Write32(list + entryBytes * i, i == 26 || d.OneIn(12) ? 0xFF : d.Field(26));
    for (uint32_t k = 4; k < entryBytes; k += 4) Memory::Write32(list + entryBytes * i + k, d.Field(8));
  }
  return list;
}

void VertexLayout(Driver& d) {
  switch (d.Below(7)) {
    case 0: GX__ClearVtxDesc_800341f0(); break;
    case 1: d.MayFault(0x80033BB0, [&] { GX__SetVtxDescv_80033bb0(LayoutList(d, 8)); }); break;
    case 2: d.MayFault(0x800343D0, [&] { GX__SetVtxAttrFmtv_800343d0(d.Field(8), LayoutList(d, 16)); }); break;
    case 3:
      d.MayFault(0x80033FA0, [&] { GX__GetVtxDesc_80033fa0(d.Field(26), d.Pointer(4)); });
      d.MayFault(0x80034160, [&] { GX__GetVtxDescv_80034160(d.Pointer(8 * 27)); });
      break;
    case 4:
      d.MayFault(0x80034620, [&] {
        GX__GetVtxAttrFmt_80034620(d.Field(8), d.Field(26), d.Pointer(4), d.Pointer(4), d.Pointer(1));
      });
      d.MayFault(0x80034880, [&] { GX__GetVtxAttrFmtv_80034880(d.Field(8), d.Pointer(16 * 27)); });
      break;
    default:
      GX__SetVtxDesc_80033940(d.Field(26), d.Field(4));
      GX__SetVtxAttrFmt_80034230(d.Field(8), d.Field(26), d.Field(3), d.Field(8), d.Field(32));
      if (d.OneIn(2)) {
        GX__SetArray_80034900(d.Field(26), d.Pointer(0x1000), d.OneIn(8) ? d.Word() : d.Field(64));
      } else {
        GX__SetArray_80034788(d.Field(26), d.Pointer(0x1000), d.OneIn(8) ? d.Word() : d.Field(64));
      }
  }
}

void TexGen(Driver& d) {
  GX__SetNumTexGens_80034ba0(d.Field(10));
  GX__SetTexCoordGen2_80034950(d.Field(9), d.Field(12), d.Field(22), d.Field(64), d.Field(2), d.Field(128));
  if (d.OneIn(2)) GX__SetLineWidth_80035a00(d.Word(), d.Field(8));
  if (d.OneIn(2)) GX__SetPointSize_80035a40(d.Word(), d.Field(8));
  if (d.OneIn(2)) GX__EnableTexOffsets_80035a80(d.Field(8), d.Field(2), d.Field(2));
  if (d.OneIn(3)) GX__SetTexCoordScaleManually_80037A10(d.Field(8), d.Field(2), d.Word(), d.Word());
  if (d.OneIn(3)) GX__SetTexCoordBias_80037b00(d.Field(8), d.Field(2), d.Field(2));
  if (d.OneIn(16)) GX__DrawSphere_800393d0(d.Field(12), d.Field(12));
}

void Tev(Driver& d) {
  const uint32_t stage = d.Field(16);
  GX__SetNumTevStages_80038c20(d.Field(17));
  switch (d.Below(9)) {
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
    case 7: GX__SetTevDirect_80038460(stage); break;
    default:
      GX__SetTevSwapMode_80038930(stage, d.Field(4), d.Field(4));
      GX__SetTevSwapModeTable_80038970(d.Field(4), d.Field(4), d.Field(4), d.Field(4), d.Field(4));
  }
  if (d.OneIn(4)) d.MayFault(0x80038760, [&] { GX__SetTevColor_80038760(d.Field(4), d.Pointer(4)); });
  if (d.OneIn(4)) d.MayFault(0x80038830, [&] { GX__SetTevKColor_80038830(d.Field(4), d.Pointer(4)); });
  if (d.OneIn(6)) d.MayFault(0x800387C0, [&] { GX__SetTevColorS10_800387c0(d.Field(4), d.Pointer(8)); });
}

void Indirect(Driver& d) {
  GX__SetNumIndStages_80038440(d.Field(5));
  GX__SetIndTexOrder_80038370(d.Field(4), d.Field(9), d.Field(9));
  GX__SetIndTexCoordScale_80038270(d.Field(4), d.Field(10), d.Field(10));
  if (d.OneIn(2)) d.MayFault(0x80038130, [&] { GX__SetIndTexMtx_80038130(d.Field(10), d.Pointer(24), d.Field(64) - 32); });
  if (d.OneIn(2)) {
    GX__SetTevIndirect_800380c0(d.Field(16), d.Field(4), d.Field(4), d.Field(8), d.Field(12), d.Field(8), d.Field(8),
                                d.Field(2), d.Field(2), d.Field(4));
  } else {
    GX__SetTevIndWarp_800384b0(d.Field(16), d.Field(4), d.Field(2), d.Field(2), d.Field(12));
  }
}

void PixelAndChannels(Driver& d) {
  switch (d.Below(12)) {
    case 0: GX__SetBlendMode_800390f0(d.Field(5), d.Field(8), d.Field(8), d.Field(16)); break;
    case 1: GX__SetZMode_800391A0(d.Field(2), d.Field(8), d.Field(2)); break;
    case 2: GX__SetAlphaCompare_800389F0(d.Field(8), d.Word(), d.Field(4), d.Field(8), d.Word()); break;
    case 3:
      GX__SetCullMode_80035ac0(d.Field(4));
      GX__SetCoPlanar_80035b10(d.Field(2));
      GX__SetClipMode_80039f30(d.Field(2));
      break;
    case 4: GX__SetDstAlpha_800392f0(d.Field(2), d.Word()); break;
    case 5:
      GX__SetPixelFmt_80039210(d.Field(8), d.Field(4));
      GX__SetDither_800392C0(d.Field(2));
      break;
    case 6:
      d.MayFault(0x80038C50,
                 [&] { GX__SetFog_80038c50(d.Field(8), d.Float(), d.Float(), d.Float(), d.Float(), d.Pointer(4)); });
      break;
    case 7: GX__SetZTexture_80038a30(d.Field(3), d.Of(kTexFormats), d.Word()); break;
    case 8:
      GX__SetNumChans_80036d60(d.Field(3));
      GX__SetChanCtrl_80036D90(d.Field(6), d.Field(2), d.Field(2), d.Field(2), d.Field(256), d.Field(3), d.Field(3));
      break;
    case 9: GX__LoadLightObjImm_80036AE0(d.Pointer(64), d.Field(256)); break;
    case 10: d.MayFault(0x80036BA0, [&] { GX__SetChanAmbColor_80036ba0(d.Field(2), d.Pointer(4)); }); break;
    default:
      GX__SetColorUpdate_80039140(d.Field(2));
      GX__SetAlphaUpdate_80039170(d.Field(2));
      GX__SetZCompLoc_800391E0(d.Field(2));
      d.MayFault(0x80036C80, [&] { GX__SetChanMatColor_80036C80(d.Field(2), d.Pointer(4)); });
  }
}

void Transform(Driver& d) {
  switch (d.Below(10)) {
    case 0:
      GX__SetViewport_80039db0(d.Float() * 640, d.Float() * 480, d.Float() * 640, d.Float() * 480, d.Float(),
                               d.Float());
      break;
    case 1:
      GX__SetViewportJitter_80039D70(d.Float() * 640, d.Float() * 480, d.Float() * 640, d.Float() * 480, d.Float(),
                                     d.Float(), d.Field(2));
      GX__GetViewportv_80039de0(d.Pointer(24));
      break;
    case 2: GX__SetScissor_80039E30(d.Field(700), d.Field(600), d.Field(700), d.Field(600)); break;
    case 3:
      GX__SetScissorBoxOffset_80039ef0(static_cast<int32_t>(d.Field(2048)) - 1024,
                                       static_cast<int32_t>(d.Field(2048)) - 1024);
      GX__SetZScaleOffset_80039E00(d.Float(), d.Float());
      break;
    case 4: GX__SetProjection_800399e0(d.Pointer(64), d.Field(2)); break;
    case 5:
      GX__SetProjectionv_80039A50(d.Pointer(28));
      GX__GetProjectionv_80039aa0(d.Pointer(28));
      break;
    case 6: GX__LoadPosMtxImm_80039ae0(d.Pointer(48), d.Field(64)); break;
    case 7: GX__LoadNrmMtxImm_80039B60(d.Pointer(36), d.Field(64)); break;
    case 8:
      GX__LoadPosMtxIndx_80039b30(d.Field(256), d.Field(64));
      GX__LoadNrmMtxIndx3x3_80039bc0(d.Field(256), d.Field(64));
      break;
    default:
      GX__LoadTexMtxImm_80039C20(d.Pointer(48), d.Field(128), d.Field(2));
      GX__SetCurrentMtx_80039C00(d.Field(64));
  }
}

void Texture(Driver& d) {
  const uint32_t obj = d.TexObj();
  const uint32_t width = d.OneIn(8) ? d.Field(1025) : d.Below(64) + 1;
  const uint32_t height = d.OneIn(8) ? d.Field(1025) : d.Below(64) + 1;
  switch (d.Below(8)) {
    case 0:
    case 1:
      d.MayFault(0x80037030, [&] {
        GX__InitTexObj_80037030(obj, d.Pointer(0x10000), width, height, d.Of(kTexFormats), d.Field(4), d.Field(4),
                                d.Field(2));
      });
      break;
    case 2:
      d.MayFault(0x80037240, [&] {
        GX__InitTexObjCI_80037240(obj, d.Pointer(0x10000), width, height, d.Field(12), d.Field(4), d.Field(4),
                                  d.Field(2), d.Field(20));
      });
      break;
    case 3:
      d.MayFault(0x80037290, [&] {
        GX__InitTexObjLOD_80037290(obj, d.Field(8), d.Field(2), d.Float() * 10, d.Float() * 10, d.Float() * 10,
                                   d.Field(2), d.Field(2), d.Field(4));
      });
      break;
    case 4:
      GX__InitTexObjWrapMode_800373b0(obj, d.Field(4), d.Field(4));
      GX__InitTexObjTlut_800373d0(obj, d.Field(20));
      GX__InitTexObjFilter_800373e0(obj, d.Field(8), d.Field(2));
      GX__InitTexObjUserData_80037410(obj, d.Pointer(4));
      break;
    case 5:
      d.MayFault(0x80037430, [&] {
        GX__GetTexObjAll_80037430(obj, d.Pointer(4), d.Pointer(2), d.Pointer(2), d.Pointer(4), d.Pointer(4),
                                  d.Pointer(4), d.Pointer(1));
      });
      d.MayFault(0x80037520, [&] {
        GX__GetTexObjLODAll_80037520(obj, d.Pointer(4), d.Pointer(4), d.Pointer(4), d.Pointer(4), d.Pointer(4),
                                     d.Pointer(1), d.Pointer(1), d.Pointer(4));
      });
      return;
    default:
      GX__InitTlutObj_800377e0(d.TlutObj(), d.Pointer(0x8000), d.Field(4), d.OneIn(8) ? d.Word() : d.Below(257));
      GX__LoadTlut_80037810(d.TlutObj(), d.Field(20));
      return;
  }
  if (d.OneIn(4)) {
    GX__LoadTexObjPreLoaded_80037610(obj, d.Field(8));
  } else {
    GX__LoadTexObj_80037780(obj, d.Field(8));
  }
  if (d.OneIn(16)) GX__InvalidateTexAll_80037980();
}

void Copy(Driver& d) {
  switch (d.Below(6)) {
    case 0:
      GX__SetDispCopySrc_80035b80(d.Field(640), d.Field(528), d.Side(), d.Side());
      GX__SetDispCopyDst_80035c00(d.Side(), d.Side());
      GX__SetDispCopyGamma_80036390(d.Field(3));
      GX__SetDispCopyFrame2Field_80035d40(d.Field(3));
      GX__CopyDisp_800363b0(d.OneIn(8) ? d.Pointer(0x40000) : kCopyDestinations, d.Field(2));
      LetTheWorkerOpenTheFrame();
      return;
    case 1:
      GX__SetCopyFilter_800361a0(d.Field(2), d.Pointer(24), d.Field(2), d.Pointer(7));
      GX__SetCopyClamp_80035d60(d.Field(4));
      return;
    default:
      GX__SetTexCopySrc_80035bc0(d.Field(640), d.Field(528), d.Side(), d.Side());
      GX__SetTexCopyDst_80035c30(d.Side(), d.Side(), d.Of(kCopyFormats), d.Field(2));
      GX__CopyTex_800364f0(d.CopyDestination(), d.Field(2));
      if (d.OneIn(4)) GX__DrawDone_800350e0();
  }
}

// The game's data-cache operations over the copy destinations (and any range), which land or drop the copies there.
void CacheOperation(Driver& d) {
  const uint32_t at = d.OneIn(4) ? d.Pointer(0x1000) : kCopyDestinations + d.Below(0x100000);
  const uint32_t length = d.OneIn(8) ? d.Word() : d.Below(0x20000);
  switch (d.Below(6)) {
    case 0: DCInvalidateRange_800460b0(at, length); break;
    case 1: DCFlushRange_800460e0(at, length); break;
    case 2: DCStoreRange_80046110(at, length); break;
    case 3: DCFlushRangeNoSync_80046140(at, length); break;
    case 4: DCStoreRangeNoSync_80046170(at, length); break;
    default: {
      CpuContext ctx{};
      ctx.r[3] = at;
      ctx.r[4] = std::min<uint32_t>(length, 0x8000);
      DCZeroRange_HLE_800461a0(&ctx);
    }
  }
}

void FrameBuffer(Driver& d) {
  GXCreateFrameBuffer(d.Side(), d.Side());
  if (d.OneIn(4)) return;  // left open for the frame end
  GXRestoreFrameBuffer();
}

void CallList(uint32_t list, uint32_t size) {
  std::snprintf(g_detail, sizeof(g_detail), "  in GXCallDisplayList(0x%08X, 0x%X)\n", list, size);
  GX__CallDisplayList_80039910(list, size);
}

void BeginList(uint32_t list, uint32_t size) {
  std::snprintf(g_detail, sizeof(g_detail), "  in GXBeginDisplayList(0x%08X, 0x%X)\n", list, size);
  GX__BeginDisplayList_800397a0(list, size);
}

// Lists recorded into hostile buffers, closed, and called with the size they gave or a hostile one.
void DisplayList(Driver& d) {
  if (Recording()) {
    const uint32_t size = GX__EndDisplayList_80039860();
    switch (d.Below(4)) {
      case 0: CallList(kDisplayLists, d.Word()); break;
      case 1: CallList(d.Pointer(size), size); break;
      default: CallList(kDisplayLists, size);
    }
    return;
  }
  switch (d.Below(4)) {
    case 0: CallList(d.Pointer(512), d.OneIn(4) ? d.Word() : d.Field(512) & ~31u); break;
    case 1: {
      const uint32_t size = d.OneIn(4) ? d.Word() : d.Field(kDisplayListBytes);
      BeginList(d.Pointer(size), size);
      break;
    }
    default: BeginList(kDisplayLists, d.OneIn(8) ? d.Word() : kDisplayListBytes);
  }
}

void FrameEnd(Driver&) {
  gx_live::NextFrame();
  LetTheWorkerOpenTheFrame();
}

// GXInit again, the FIFO objects at hostile addresses, the SDK's internal state entries and synchronisation.
void FifoAndInit(Driver& d) {
  switch (d.Below(8)) {
    case 0:
      if (d.OneIn(4)) {
        GX__Init_80031de0(d.Pointer(0x40000), d.Word());
      } else {
        GX__Init_80031de0(gx_live::kFifoBase, gx_live::kFifoSize);
      }
      break;
    case 1:
      GX__SetCPUFifo_80032ea0(d.OneIn(2) ? 0x8070C490 : d.Pointer(128));
      GX__SetGPFifo_80033080(d.OneIn(2) ? 0x8070C490 : d.Pointer(128));
      break;
    case 2:
      __GX__SaveFifo_80033310(d.Pointer(128));
      GX__GetCPUFifo_80033470(d.Pointer(128));
      break;
    case 3:
      __GX__PEInit_800354e0();
      __GX__SetSUTexRegs_80037c00();
      __GX__FlushTextureState_80038550();
      GX__ClearBoundingBox_80036650();
      break;
    case 4:
      __GX__InitRevisionBits_80031cb0();
      __GX__SetTmemConfig_80037D70(d.Word());
      GX__ResetWriteGatherPipe_80034cb0();
      GXEnableBreakPt_HLE(d.Pointer(4));
      GXDisableBreakPt_HLE();
      break;
    case 5:
      GX__PixModeSync_800351b0();
      GX__SetDrawSync_80035020(d.Word());
      GX__FinishInterruptHandler_80035460();
      break;
    case 6:
      GX__SetDirtyState_80035550();
      GX__Flush_80034c50();
      break;
    default: GX__DrawDone_800350e0();
  }
}

// The engine's own routines: the layout quads with hostile inputs and its fixed vertex layouts.
void Engine(Driver& d) {
  if (d.OneIn(2)) {
    EGG__DrawGX__SetVtxState_HLE(d.Field(16));
    return;
  }
  CpuContext ctx{};
  ctx.r[1] = kGuestStack;
  ctx.r[3] = d.Pointer(8);
  ctx.r[4] = d.Pointer(8);
  ctx.r[5] = d.Field(10);
  ctx.r[6] = d.Pointer(32 * 8);
  ctx.r[7] = d.OneIn(4) ? 0 : d.Pointer(16);
  ctx.r[8] = d.Field(256);
  if (d.OneIn(2)) {
    d.MayFault(0x801A2E60, [&] { nw4r__lyt__detail__DrawQuad_801a2e60(&ctx); });
  } else {
    d.MayFault(0x801A33C0, [&] { nw4r__lyt__detail__DrawQuad_801a33c0(&ctx); });
  }
}

// Any registered entry through its guest-call adapter, every argument register and floating-point register
// hostile: what a game with a bad pointer, or a mod, calls.
void AnyEntry(Driver& d) {
  const std::span<const TranslatedFunctionInfo> entries = GxRegistrations();
  const TranslatedFunctionInfo& info = entries[d.Below(static_cast<uint32_t>(entries.size()))];
  CpuContext ctx{};
  ctx.r[1] = kGuestStack;
  for (uint32_t r = 3; r <= 10; ++r) {
    const uint32_t kind = d.Below(3);
    ctx.r[r] = kind == 0 ? d.Pointer(0x100) : kind == 1 ? d.Below(16) : d.Word();
  }
  for (uint32_t f = 1; f <= 13; ++f) ctx.f[f].f64 = d.Float();
  std::snprintf(g_detail, sizeof(g_detail), "  in %s, r3-r8 %08X %08X %08X %08X %08X %08X\n", info.name, ctx.r[3],
                ctx.r[4], ctx.r[5], ctx.r[6], ctx.r[7], ctx.r[8]);
  d.entriesCalled.insert(info.guestAddress);
  d.MayFault(info.guestAddress, [&] { info.entry(&ctx); });
  if (info.guestAddress == 0x800363B0) LetTheWorkerOpenTheFrame();  // the display copy presented its frame
}

constexpr Action kActions[] = {
    {"pipe stream", 8, &PipeStream},
    {"draw", 8, &Draw},
    {"vertex layout", 3, &VertexLayout},
    {"texgen", 2, &TexGen},
    {"tev", 4, &Tev},
    {"indirect", 2, &Indirect},
    {"pixel and channels", 2, &PixelAndChannels},
    {"transform", 2, &Transform},
    {"texture", 4, &Texture},
    {"copy", 1, &Copy},
    {"cache operation", 1, &CacheOperation},
    {"frame buffer", 1, &FrameBuffer},
    {"display list", 2, &DisplayList},
    {"frame end", 1, &FrameEnd},
    {"fifo and init", 1, &FifoAndInit},
    {"engine", 1, &Engine},
    {"any entry", 4, &AnyEntry},
};

uint32_t EnvironmentNumber(const char* name, uint32_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

// "1-100", "3,17,40-45"; the default seeds without the variable.
std::vector<uint32_t> Seeds() {
  std::vector<uint32_t> seeds;
  const char* text = std::getenv("BRACKENHOLD_GX_RANDOM_SEEDS");
  if (text == nullptr || *text == '\0') {
    for (uint32_t seed = 1; seed <= kDefaultSeeds; ++seed) seeds.push_back(seed);
    return seeds;
  }
  const std::string list(text);
  size_t at = 0;
  while (at < list.size()) {
    const size_t end = std::min(list.find(',', at), list.size());
    const std::string item = list.substr(at, end - at);
    const size_t dash = item.find('-');
    const uint32_t first = static_cast<uint32_t>(std::strtoul(item.c_str(), nullptr, 10));
    const uint32_t last =
        dash == std::string::npos ? first : static_cast<uint32_t>(std::strtoul(item.c_str() + dash + 1, nullptr, 10));
    for (uint32_t seed = first; seed <= last; ++seed) seeds.push_back(seed);
    at = end + 1;
  }
  return seeds;
}

uint64_t ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) / 1024;
}

// The resident KiB of the guest memory's mappings, mirrors included.
uint64_t GuestResidentKiB() {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool guest = false;
  uint64_t kib = 0;
  while (std::getline(smaps, line)) {
    if (line.rfind("Rss:", 0) == 0) {
      if (guest) kib += std::strtoull(line.c_str() + 4, nullptr, 10);
    } else if (const size_t dash = line.find('-'); dash != std::string::npos && dash < line.find(' ') &&
                                                   line.find_first_not_of("0123456789abcdef") == dash) {
      guest = line.find("brackenhold-guest-memory") != std::string::npos;  // the header of the next mapping
    }
  }
  return kib;
}

// The resident figures of /proc/self/status, in KiB, as one line.
std::string ResidentFigures() {
  std::ifstream status("/proc/self/status");
  std::string line, figures;
  while (std::getline(status, line)) {
    for (const char* field : {"VmRSS:", "RssAnon:", "RssFile:", "RssShmem:"}) {
      if (line.rfind(field, 0) != 0) continue;
      const size_t digits = line.find_first_of("0123456789");
      const size_t end = line.find_first_not_of("0123456789", digits);
      figures += std::string(figures.empty() ? "" : " ") + std::string(field, std::strlen(field) - 1) + " " +
                 line.substr(digits, end - digits);
    }
  }
  return figures + " Guest " + std::to_string(GuestResidentKiB()) + " KiB";
}

void SayResident(uint32_t seed, uint32_t call) {
  std::fprintf(stdout, "gx random driver: seed %u: call %u: %s\n", seed, call, ResidentFigures().c_str());
  std::fflush(stdout);
}

void SayWhereOnAbort(int) {
  SayWhere();
  std::_Exit(134);
}

// The stack of the thread that hung, from its own signal handler (backtrace_symbols_fd allocates nothing).
void SayStackOnSignal(int) {
  void* frames[64];
  const int count = backtrace(frames, 64);
  Say("  its stack:\n");
  backtrace_symbols_fd(frames, count, g_stderr);
}

// Ends the child, with the stack of the call, when one call runs longer than the hang bound.
void WatchForHangs(uint32_t seconds) {
  std::signal(SIGUSR2, &SayStackOnSignal);
  const pthread_t driving = pthread_self();
  std::thread([seconds, driving] {
    uint64_t seen = g_callsStarted.load();
    auto since = std::chrono::steady_clock::now();
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const uint64_t now = g_callsStarted.load();
      if (now != seen) {
        seen = now;
        since = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - since > std::chrono::seconds(seconds)) {
        Say("hung: ");
        SayWhere();
        pthread_kill(driving, SIGUSR2);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        std::_Exit(3);
      }
    }
  }).detach();
}

// Standard error to seed-<S>.log in the log folder, when one is given; its path, or empty.
std::string LogToFile(uint32_t seed) {
  const char* folder = std::getenv("BRACKENHOLD_GX_RANDOM_LOG_DIR");
  if (folder == nullptr || *folder == '\0') return {};
  const std::string path = std::string(folder) + "/seed-" + std::to_string(seed) + ".log";
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0) return {};
  std::fflush(stderr);
  g_stderr = dup(STDERR_FILENO);
  dup2(file, STDERR_FILENO);
  close(file);
  return path;
}

uint64_t LineCount(const std::string& path) {
  std::fflush(stderr);
  std::ifstream in(path, std::ios::binary);
  uint64_t lines = 0;
  for (char c; in.get(c);) lines += c == '\n' ? 1 : 0;
  return lines;
}

std::string Figures(uint32_t seed, uint32_t calls, const Driver& d, int64_t milliseconds, uint64_t halfKiB,
                    uint64_t endKiB) {
  uint32_t faults = 0;
  std::string byEntry;
  for (const auto& [entry, count] : d.guestFaults) {
    faults += count;
    byEntry += (byEntry.empty() ? "" : ", ") + entry + " x" + std::to_string(count);
  }
  return "gx random driver: seed " + std::to_string(seed) + ": " + std::to_string(calls) + " calls (" +
         std::to_string(d.entriesCalled.size()) + " of " + std::to_string(GxRegistrations().size()) +
         " registrations through their adapter), " + std::to_string(faults) + " guest faults [" + byEntry + "], " +
         std::to_string(milliseconds) + " ms, RSS " + std::to_string(halfKiB) + " KiB at the half, " +
         std::to_string(endKiB) + " KiB at the end";
}

[[noreturn]] void DriveAndFinish(uint32_t seed) {
  const std::string log = LogToFile(seed);
  const uint32_t calls = EnvironmentNumber("BRACKENHOLD_GX_RANDOM_CALLS", kDefaultCalls);
  gx_live::Start();
  Driver d(seed);
  std::mt19937 fill(seed);
  for (const uint32_t area : {kRandomData, kRandomData2}) {
    uint8_t* data = GxBridge::GuestPointer(area, kRandomDataBytes);
    for (uint32_t i = 0; i < kRandomDataBytes; ++i) data[i] = static_cast<uint8_t>(fill());
  }
  uint32_t totalWeight = 0;
  for (const Action& a : kActions) totalWeight += a.weight;
  std::signal(SIGABRT, &SayWhereOnAbort);
  WatchForHangs(EnvironmentNumber("BRACKENHOLD_GX_RANDOM_HANG_S", kDefaultHangSeconds));
  const auto start = std::chrono::steady_clock::now();
  uint64_t halfKiB = 0;
  const uint32_t residentEvery = EnvironmentNumber("BRACKENHOLD_GX_RANDOM_RSS_EVERY", 0);
  for (uint32_t call = 0; call < calls; ++call) {
    if (call == calls / 2) halfKiB = ResidentKiB();
    if (residentEvery != 0 && call % residentEvery == 0) SayResident(seed, call);
    uint32_t pick = d.Below(totalWeight);
    const Action* action = kActions;
    while (pick >= action->weight) pick -= (action++)->weight;
    std::snprintf(g_where, sizeof(g_where), "stopped: seed %u, call %u (%s)\n", seed, call, action->name);
    g_detail[0] = '\0';
    g_callsStarted.fetch_add(1);
    try {
      action->run(d);
    } catch (const std::exception& error) {
      SayWhere();
      Say("escaped: ");
      Say(error.what());
      Say("\n");
      std::_Exit(1);
    }
  }
  if (residentEvery != 0) SayResident(seed, calls);
  if (Recording()) GX__EndDisplayList_80039860();
  std::snprintf(g_where, sizeof(g_where), "stopped: seed %u, in the last frame's encoding\n", seed);
  g_detail[0] = '\0';
  g_callsStarted.fetch_add(1);
  gx_live::Finish();
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::string figures = Figures(seed, calls, d, milliseconds, halfKiB, ResidentKiB());
  if (!log.empty()) figures += ", " + std::to_string(LineCount(log)) + " log lines";
  std::fprintf(stdout, "%s\n", figures.c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", figures.c_str());
  std::fflush(stderr);
  Say("the process went on\n");
  std::_Exit(0);
}

class GxRandomDriverTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(GxRandomDriverTest, NoCallOrderOrArgumentStopsTheProcessOrThrowsOutOfThePipe) {
  if (!tessera::testing::HasDisplay()) GTEST_SKIP() << "needs a display (scripts/test starts Xvfb)";
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  EXPECT_EXIT(DriveAndFinish(GetParam()), testing::ExitedWithCode(0), "the process went on")
      << "seed " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Seeds, GxRandomDriverTest, ::testing::ValuesIn(Seeds()),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return "Seed" + std::to_string(info.param);
                         });
}  // namespace
