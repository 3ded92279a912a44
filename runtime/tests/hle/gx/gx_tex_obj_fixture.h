// The bridge's test bed with the texture- and palette-object records cleared, and helpers that read guest words.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gx_bridge_fixture.h"
#include "hle/gx/gx_tex_load.h"
#include "hle/gx/gx_tex_obj_meta.h"
#include "memory/memory.h"

class GxTexObjTest : public GxBridgeTest {
 public:
  static constexpr uint32_t kObj = 0x80400000;
  static constexpr uint32_t kObj2 = 0x80400020;
  static constexpr uint32_t kImage = 0x80500000;
  static constexpr uint32_t kImage2 = 0x80500400;

  void SetUp() override {
    GxBridgeTest::SetUp();
    using namespace GxTexObj;
    g_TexObjMeta.clear();
    g_texObjSlotMemo = nullptr;
    g_texObjSlotMemoAddr = 0;
    g_texObjIntervals.clear();
    g_texObjIntervalsPending.clear();
    g_texObjIntervalMaxSize = 0;
    g_texObjIntervalsRebuildAll = true;
    g_TlutObjMeta.clear();
    g_HostTlutObjMap.clear();
    g_tlutObjBoundsStart = g_tlutObjBoundsEnd = 0;
    g_tlutObjBoundsDirty = true;
    for (auto& binding : GxTexLoad::g_boundTexMaps) binding = {};
  }

  static std::string ErrorsOf(const std::function<void()>& call) {
    testing::internal::CaptureStderr();
    call();
    return testing::internal::GetCapturedStderr();
  }
  // The recorded calls whose text starts with `prefix`.
  static std::vector<std::string> CallsStartingWith(const std::string& prefix) {
    std::vector<std::string> calls;
    for (const std::string& line : GxRecorder::Log()) {
      if (line.rfind(prefix, 0) == 0) calls.push_back(line);
    }
    return calls;
  }
  static GxTexObj::TexObjSlot& Slot(uint32_t obj) {
    GxTexObj::TexObjSlot* slot = GxTexObj::FindTexObjSlot(obj);
    EXPECT_NE(slot, nullptr);
    return *slot;
  }
  // A slot holding `meta` whose shadow matches the guest words, so that a load takes the record as it is.
  static void Seed(uint32_t obj, const GxTexObj::TexObjMeta& meta) {
    GxTexObj::TexObjSlot& slot = GxTexObj::FindOrCreateTexObjSlot(obj);
    slot.meta = meta;
    GxTexObj::RefreshTexObjShadow(slot);
  }
};
