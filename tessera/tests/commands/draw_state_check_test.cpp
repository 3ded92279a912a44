/*
 * Tables of guest values go through the draw checks, and the outcome is compared with the one
 * written in the row. A row's callback changes a freshly made state or shader config, so a failure
 * points to that row's change alone. Many refused rows have an accepted neighbour holding the same
 * value where the draw does not read it, which guards against refusing too much. The last test
 * uses the variant that returns a bool and logs, and counts the captured warnings.
 */
#include "tessera/commands/draw_state_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "log_capture.h"

namespace tessera::gx::fifo {
namespace {
// A bad value counts only if this draw reads it. Konst selector 9 is refused when colorC is 14,
// the input that selects the konst colour, but accepted when no input of that stage selects it, or
// when the stage is number 1 and numTevStages is 1.
TEST(DrawStateCheck, GuestValuesThatNoDrawCanUse) {
  struct Case {
    const char* name;
    // The opcode decides which offset matters: lineTexOffset 6 is refused for 0xA8, while 7 passes
    // for 0x90.
    uint8_t primitive;
    std::function<void(GXState&)> set;
    // None is expected both for usable values and for unusable ones that the draw does not read.
    DrawRefusal refusal;
  };
  // Limits are tested from both sides where they are sharp: post matrix 123 passes and 124 is
  // refused, but 127 passes while dualTexTransform is off. In the wrap row, mode0 0xC holds 3 in
  // bits 2 and 3, on the map that stage 0 samples.
  const Case cases[] = {
      {"defaults", 0x90, [](GXState&) {}, DrawRefusal::None},
      {"colour format 6", 0x90, [](GXState& s) { s.vtxDesc[11] = 1; s.vtxFormats[0][11].compType = 6; },
       DrawRefusal::ColorFormat},
      {"indexed colour format 7", 0x90, [](GXState& s) { s.vtxDesc[11] = 2; s.vtxFormats[0][11].compType = 7; },
       DrawRefusal::IndexedColorFormat},
      {"indexed colour format 5", 0x90, [](GXState& s) { s.vtxDesc[12] = 3; s.vtxFormats[0][12].compType = 5; },
       DrawRefusal::None},
      {"indexed normal type 6", 0x90, [](GXState& s) { s.vtxDesc[10] = 3; s.vtxFormats[0][10].compType = 6; },
       DrawRefusal::IndexedComponentType},
      {"indexed texture coordinate type 5", 0x90,
       [](GXState& s) { s.vtxDesc[20] = 2; s.vtxFormats[0][20].compType = 5; }, DrawRefusal::None},
      {"colour format 5", 0x90, [](GXState& s) { s.vtxDesc[12] = 1; s.vtxFormats[0][12].compType = 5; },
       DrawRefusal::None},
      {"position type 5", 0x90, [](GXState& s) { s.vtxDesc[9] = 1; s.vtxFormats[0][9].compType = 5; },
       DrawRefusal::ComponentType},
      {"other format", 0x90, [](GXState& s) { s.vtxDesc[9] = 1; s.vtxFormats[1][9].compType = 7; }, DrawRefusal::None},
      {"line offset 6", 0xA8, [](GXState& s) { s.lineTexOffset = 6; }, DrawRefusal::TexOffset},
      {"line offset on triangles", 0x90, [](GXState& s) { s.lineTexOffset = 7; }, DrawRefusal::None},
      {"point offset 7", 0xB8, [](GXState& s) { s.pointTexOffset = 7; }, DrawRefusal::TexOffset},
      {"wrap 3", 0x90, [](GXState& s) { s.numTevStages = 1; s.tevStages[0].texMap = 2; s.texMaps[2].mode0 = 0xC; },
       DrawRefusal::Wrap},
      {"wrap 3 on an unused map", 0x90, [](GXState& s) { s.numTevStages = 1; s.texMaps[2].mode0 = 3; }, DrawRefusal::None},
      {"konst colour 9 read", 0x90,
       [](GXState& s) { s.numTevStages = 1; s.tevStages[0].colorC = 14; s.tevStages[0].kcSel = 9; },
       DrawRefusal::KonstSelector},
      {"konst alpha 15 read", 0x90,
       [](GXState& s) { s.numTevStages = 2; s.tevStages[1].alphaD = 6; s.tevStages[1].kaSel = 15; },
       DrawRefusal::KonstSelector},
      {"konst colour 9 not read", 0x90, [](GXState& s) { s.numTevStages = 1; s.tevStages[0].kcSel = 9; },
       DrawRefusal::None},
      {"konst alpha 15 not read", 0x90, [](GXState& s) { s.numTevStages = 2; s.tevStages[1].kaSel = 15; },
       DrawRefusal::None},
      {"konst colour 9 beside a konst alpha input", 0x90,
       [](GXState& s) { s.numTevStages = 1; s.tevStages[0].alphaA = 6; s.tevStages[0].kcSel = 9; },
       DrawRefusal::None},
      {"konst alpha 8 beside a konst colour input", 0x90,
       [](GXState& s) { s.numTevStages = 1; s.tevStages[0].colorB = 14; s.tevStages[0].kaSel = 8; },
       DrawRefusal::None},
      {"konst colour 12 read", 0x90,
       [](GXState& s) { s.numTevStages = 1; s.tevStages[0].colorA = 14; s.tevStages[0].kcSel = 12; },
       DrawRefusal::None},
      {"konst past the stage count", 0x90,
       [](GXState& s) { s.numTevStages = 1; s.tevStages[1].colorA = 14; s.tevStages[1].kcSel = 9; },
       DrawRefusal::None},
      {"nine texgens", 0x90, [](GXState& s) { s.numTexGens = 9; }, DrawRefusal::Count},
      {"five indirect stages", 0x90, [](GXState& s) { s.numIndStages = 5; }, DrawRefusal::Count},
      {"three colour channels", 0x90, [](GXState& s) { s.numChans = 3; }, DrawRefusal::Count},
      {"post matrix 124", 0x90, [](GXState& s) { s.dualTexTransform = 1; s.numTexGens = 1; s.texGens[0].postMtx = 124; },
       DrawRefusal::PostTexMatrix},
      {"post matrix 123", 0x90, [](GXState& s) { s.dualTexTransform = 1; s.numTexGens = 1; s.texGens[0].postMtx = 123; },
       DrawRefusal::None},
      {"post matrix off", 0x90, [](GXState& s) { s.numTexGens = 1; s.texGens[0].postMtx = 127; }, DrawRefusal::None},
  };
  for (const Case& c : cases) {
    GXState state;
    c.set(state);
    // Vertex format 0 is the one drawn with, so the "other format" row, which spoils format 1,
    // must pass.
    EXPECT_EQ(check_draw_state(state, c.primitive, 0), c.refusal) << c.name;
  }
}

// Texgens that read the binormal or tangent (as their source, or for the bump offsets) of a normal set with one index
// of component type 5, which has no component size to find them at.
TEST(DrawStateCheck, NormalGroupsAtOffsetsOfComponentType5) {
  struct Case {
    const char* name;
    std::function<void(ShaderConfig&)> set;
    bool admissible;
  };
  // The first three rows are refused; the others each remove one condition of the refusal and so
  // must pass.
  const Case cases[] = {
      {"binormal source", [](ShaderConfig& c) { c.texGens[0].src = 2; }, false},
      {"tangent source of texgen 3", [](ShaderConfig& c) { c.texGens[3].src = 3; }, false},
      {"bump", [](ShaderConfig& c) { c.texGens[0].type = 2; }, false},
      {"normal source", [](ShaderConfig& c) { c.texGens[0].src = 1; }, true},
      {"binormal source of a texgen not sampled", [](ShaderConfig& c) { c.texGens[1].src = 2; }, true},
      {"type 4", [](ShaderConfig& c) { c.texGens[0].src = 2; c.vtxAttrs[10].compType = 4; }, true},
      {"an index for each group",
       [](ShaderConfig& c) { c.texGens[0].src = 2; c.vtxAttrs[10].indexCount = 3; }, true},
      {"normal only", [](ShaderConfig& c) { c.texGens[0].src = 2; c.vtxAttrs[10].componentCount = 3; }, true},
      {"no normal", [](ShaderConfig& c) { c.texGens[0].src = 2; c.vtxAttrs[10] = kAbsentAttr; }, true},
  };
  for (const Case& c : cases) {
    ShaderConfig config;
    // With four texgens, number 3 is within the count and can be used by the tangent row.
    config.numTexGens = 4;
    config.vtxAttrs[10] = {2, 9, 5, 0, 36, 0, 0, 1};  // GX_INDEX8, NBT of type 5, one index
    // Runs after the base attribute is filled in, because some rows override one of its fields or
    // replace it whole.
    c.set(config);
    // The mask 0b1001 marks texgens 0 and 3 as sampled. Texgen 1 is not in it, so its binormal
    // source does no harm.
    EXPECT_EQ(normal_groups_admissible(config, std::bitset<kTexCoordCount>{0b1001}), c.admissible) << c.name;
  }
}

TEST(DrawStateCheck, WarnsOncePerCause) {
  // Must exist before the first check, or the single expected warning would be missed.
  tessera::testing::ScopedLogCapture capture;
  GXState state;
  state.numChans = 3;
  EXPECT_FALSE(draw_state_admissible(state, 0x90, 0));
  // The repeat is still refused; only its warning is dropped.
  EXPECT_FALSE(draw_state_admissible(state, 0x90, 0));
  state.numChans = 0;
  // The same state passes once the channel count is 0, so the count alone caused the refusals.
  EXPECT_TRUE(draw_state_admissible(state, 0x90, 0));
  size_t warnings = 0;
  // Adds 1 for a line containing the text and 0 otherwise, so unrelated log lines do not affect
  // the count.
  for (const auto& line : capture.lines()) warnings += line.message.find("colour channel count") != std::string::npos;
  EXPECT_EQ(warnings, 1u);
}
}  // namespace
}  // namespace tessera::gx::fifo
