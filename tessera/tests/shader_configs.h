// Shader configurations for the shader tests and benchmarks: a lit, textured base and named variations.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tessera/pipelines/pipeline.h"

namespace tessera::testing {
// Builds the shader configurations that the tests feed to the WGSL generator. ShaderCorpus makes
// each case from a new copy of BaseShaderConfig, applies one change function to it and stores the
// result under a name that tells a failure apart. Cases therefore never build on each other and
// can be added or reordered freely. Where a change sets a field that the base would leave unread,
// it also sets the input or count that makes the shader use it.
struct ShaderCase {
  std::string name;
  gx::ShaderConfig config;
};

// Position only, no texgens, one stage of zero inputs.
inline gx::ShaderConfig MinimalShaderConfig() {
  gx::ShaderConfig c;
  // Three floats of 4 bytes.
  c.vertexStride = 12;
  c.vtxAttrs[GX_VA_POS] = {1, 3, GX_F32, 0, 0, 0, 0, 0};
  c.numTevStages = 1;
  return c;
}

// Position (3 x f32) and colour 0 (RGBA8) direct, one texgen, one stage: texture colour times rasterised colour.
inline gx::ShaderConfig BaseShaderConfig() {
  gx::ShaderConfig c;
  // 12 bytes of position, 4 of colour and two 16-bit texture coordinates. The fourth number of
  // each attribute below is its byte offset: 0, 12 and 16.
  c.vertexStride = 20;
  c.vtxAttrs[GX_VA_POS] = {1, 3, GX_F32, 0, 0, 0, 0, 0};
  c.vtxAttrs[11] = {1, 1, 5, 12, 0, 0, 0, 0};
  c.vtxAttrs[13] = {1, 2, GX_S16, 16, 0, 8, 0, 0};
  c.numTexGens = 1;
  c.numTevStages = 1;
  gx::TevStage& s = c.tevStages[0];
  // A stage computes D + (1 - C) * A + C * B. With 15, zero, in A and D just B * C is left, the
  // texture colour times the rasterised one; the alpha line does the same with 7 as its zero.
  s.colorA = 15, s.colorB = 8, s.colorC = 10, s.colorD = 15;
  s.alphaA = 7, s.alphaB = 4, s.alphaC = 5, s.alphaD = 7;
  s.texCoord = 0, s.texMap = 0, s.channel = 4;
  c.colorChannels[0].matSrc = 1;
  c.colorChannels[2].matSrc = 1;
  return c;
}

// Every kind of configuration the generator has a path for.
inline std::vector<ShaderCase> ShaderCorpus() {
  std::vector<ShaderCase> cases;
  // The change runs before add returns, and `c` is copied into the list, so nothing from the
  // caller's loop is kept.
  const auto add = [&cases](std::string name, const std::function<void(gx::ShaderConfig&)>& change) {
    gx::ShaderConfig c = BaseShaderConfig();
    change(c);
    cases.push_back({std::move(name), c});
  };
  add("base", [](gx::ShaderConfig&) {});
  // The numbers 2 to 7 are left out. Colour and alpha change in separate cases, so a failure names
  // the half at fault.
  for (uint32_t op : {0u, 1u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u}) {
    add("color op " + std::to_string(op), [op](gx::ShaderConfig& c) { c.tevStages[0].colorOp = op; });
    add("alpha op " + std::to_string(op), [op](gx::ShaderConfig& c) { c.tevStages[0].alphaOp = op; });
  }
  for (uint32_t bias = 0; bias < 3; ++bias) {
    for (uint32_t scale = 0; scale < 4; ++scale) {
      add("bias/scale " + std::to_string(bias) + "/" + std::to_string(scale), [bias, scale](gx::ShaderConfig& c) {
        gx::TevStage& s = c.tevStages[0];
        s.colorBias = s.alphaBias = bias;
        s.colorScale = s.alphaScale = scale;
        // Clamping follows the lowest bit of the scale: off for 0 and 2, on for 1 and 3. Both
        // states are covered without another loop.
        s.colorClamp = s.alphaClamp = static_cast<uint8_t>(scale & 1);
      });
    }
  }
  for (uint32_t arg = 0; arg < 16; ++arg) {
    add("color arg " + std::to_string(arg), [arg](gx::ShaderConfig& c) {
      gx::TevStage& s = c.tevStages[0];
      // All four inputs take the same source, so one case tries it in each position.
      s.colorA = s.colorB = s.colorC = s.colorD = arg;
      // Picks a constant for the case in which `arg` selects the constant input.
      s.kcSel = 13;
      s.texSwap = 1, s.rasSwap = 2;
    });
  }
  for (uint32_t arg = 0; arg < 8; ++arg) {
    add("alpha arg " + std::to_string(arg), [arg](gx::ShaderConfig& c) {
      gx::TevStage& s = c.tevStages[0];
      s.alphaA = s.alphaB = s.alphaC = s.alphaD = arg;
      s.kaSel = 30;
    });
  }
  for (uint32_t sel = 0; sel < 32; ++sel) {
    // Selectors 8 to 11 are left out here and 8 to 15 for alpha below, which leaves 28 colour and
    // 24 alpha cases.
    if (sel < 8 || sel >= 12) {
      // Input 14 is the constant colour. Without it the stage would not read what kcSel picks;
      // input 6 does the same for alpha below.
      add("kcSel " + std::to_string(sel), [sel](gx::ShaderConfig& c) { c.tevStages[0].colorA = 14, c.tevStages[0].kcSel = sel; });
    }
    if (sel < 8 || sel >= 16) {
      add("kaSel " + std::to_string(sel), [sel](gx::ShaderConfig& c) { c.tevStages[0].alphaA = 6, c.tevStages[0].kaSel = sel; });
    }
  }
  add("three stages and registers", [](gx::ShaderConfig& c) {
    c.numTevStages = 3;
    c.tevStages[1] = c.tevStages[0];
    c.tevStages[1].colorA = 2, c.tevStages[1].colorOutReg = 2, c.tevStages[1].alphaOutReg = 3;
    // Copied after stage 1 was changed, so stage 2 starts from those changes and then replaces
    // some of them.
    c.tevStages[2] = c.tevStages[1];
    // Inputs 4 and 7 read the colour of register 2 and the alpha of register 3, the two that stage
    // 1 has just written.
    c.tevStages[2].colorA = 4, c.tevStages[2].colorB = 7, c.tevStages[2].alphaA = 2;
    c.tevStages[2].colorOutReg = 1, c.tevStages[2].alphaOutReg = 1;
  });
  add("no stages", [](gx::ShaderConfig& c) { c.numTevStages = 0; });
  // The stage still names texture coordinate 0, so the generator has to cope with a coordinate
  // that no texgen makes.
  add("no texgens", [](gx::ShaderConfig& c) { c.numTexGens = 0; });
  for (uint32_t type = 0; type <= 10; ++type) {
    add("texgen type " + std::to_string(type), [type](gx::ShaderConfig& c) {
      c.numTexGens = 2;
      c.texGens[1].type = type;
      // Types 2 to 9 take source 12, type 10 takes 19, and types 0 and 1 take 0.
      c.texGens[1].src = type >= 2 && type <= 9 ? 12 : type == 10 ? 19 : 0;
      c.texGens[1].mtx = 30;
      // Points the stage at the texgen under test; otherwise its coordinate would go unread.
      c.tevStages[0].texCoord = 1;
      c.vtxAttrs[GX_VA_NRM] = {1, 9, GX_S8, 20, 0, 6, 0, 0};
      // The nine signed bytes of the normal attribute follow the base's 20.
      c.vertexStride = 29;
    });
  }
  for (uint32_t src : {0u, 1u, 2u, 3u, 4u, 5u, 11u, 19u, 20u, 21u}) {
    add("texgen src " + std::to_string(src), [src](gx::ShaderConfig& c) {
      c.texGens[0].src = src;
      c.texGens[0].type = 0;
      c.texGens[0].mtx = 3;
      c.texGens[0].inputAB11 = 1;
    });
  }
  add("dual texture transform", [](gx::ShaderConfig& c) {
    c.flags = 4;
    // Post-transform matrices are numbered from 64 in steps of three rows, so matrix 19 is 64 + 57
    // = 121.
    c.texGens[0].postMtx = 64 + 3 * 19;
    c.texGens[0].normalize = 1;
  });
  add("texture matrix index per vertex", [](gx::ShaderConfig& c) {
    // The index bytes at 18 and 19 lie within the texture coordinate's four bytes, so the stride
    // stays at 20.
    c.vtxAttrs[1] = {1, 1, 0, 19, 0, 0, 0, 0};
    c.vtxAttrs[GX_VA_PNMTXIDX] = {1, 1, 0, 18, 0, 0, 0, 0};
  });
  for (uint32_t type : {2u, 3u}) {
    for (uint32_t comp = 0; comp <= 4; ++comp) {
      add("indexed arrays " + std::to_string(type) + "/" + std::to_string(comp), [type, comp](gx::ShaderConfig& c) {
        c.vtxAttrs[GX_VA_POS] = {static_cast<uint8_t>(type), 2, static_cast<uint8_t>(comp), 0, 12, 4, 1, 0};
        c.vtxAttrs[GX_VA_NRM] = {static_cast<uint8_t>(type), 9, static_cast<uint8_t>(comp), 2, 27, 6, 0, 3};
        c.vtxAttrs[11] = {static_cast<uint8_t>(type), 1, static_cast<uint8_t>(comp), 4, 4, 0, 0, 0};
        c.vtxAttrs[13] = {static_cast<uint8_t>(type), 1, static_cast<uint8_t>(comp), 6, 4, 3, 0, 0};
        c.texGens[0].src = 2;
        c.texGens[0].type = 0;
        // The vertex holds four indices, at offsets 0, 2, 4 and 6, in place of the values
        // themselves.
        c.vertexStride = 8;
      });
    }
  }
  for (uint32_t color = 0; color <= 5; ++color) {
    add("colour format " + std::to_string(color), [color](gx::ShaderConfig& c) {
      c.vtxAttrs[11].compType = static_cast<uint8_t>(color);
      // The same format is tried direct in slot 11 and indexed in slot 12.
      c.vtxAttrs[12] = {2, 1, static_cast<uint8_t>(color), 16, 4, 0, 1, 0};
      c.tevStages[0].channel = 5;
    });
  }
  add("normal direct f32", [](gx::ShaderConfig& c) { c.vtxAttrs[GX_VA_NRM] = {1, 3, GX_F32, 20, 0, 0, 0, 0}; });
  add("normal binormal tangent", [](gx::ShaderConfig& c) {
    c.vtxAttrs[GX_VA_NRM] = {1, 9, GX_S16, 20, 0, 14, 0, 0};
    c.texGens[0].src = 3;
  });
  for (uint32_t mode = 1; mode <= 3; ++mode) {
    add("primitive mode " + std::to_string(mode), [mode](gx::ShaderConfig& c) {
      // The mode sits in the two lowest bits of flags; the bits 4 and 8 are set by other cases.
      c.flags = static_cast<uint8_t>(mode);
      c.vtxAttrs[GX_VA_PNMTXIDX] = {1, 1, 0, 19, 0, 0, 0, 0};
    });
  }
  for (uint32_t attn = 0; attn <= 2; ++attn) {
    for (uint32_t diff = 0; diff <= 2; ++diff) {
      add("lighting " + std::to_string(attn) + "/" + std::to_string(diff), [attn, diff](gx::ShaderConfig& c) {
        c.vtxAttrs[GX_VA_NRM] = {1, 3, GX_F32, 20, 0, 0, 0, 0};
        for (gx::ColorChannelConfig& cc : c.colorChannels) {
          // Overwrites the base's matSrc settings too, so the two exceptions below have to come
          // after this loop.
          cc = {0, 0, diff, attn, 1, {}};
        }
        c.colorChannels[1].matSrc = 1, c.colorChannels[3].ambSrc = 1;
        c.tevStages[0].colorA = 10, c.tevStages[0].channel = 4;
        c.numTevStages = 2;
        c.tevStages[1] = c.tevStages[0];
        // Stage 0 reads channel 4 and this one 5, so both lit channels reach the output.
        c.tevStages[1].channel = 5;
      });
    }
  }
  for (uint32_t type = 1; type <= 15; ++type) {
    add("fog " + std::to_string(type), [type](gx::ShaderConfig& c) {
      c.fogType = static_cast<uint8_t>(type);
      // Odd fog types run with this flag and even ones without it.
      c.flags = static_cast<uint8_t>(type & 1 ? 8 : 0);
    });
  }
  for (uint32_t op = 1; op <= 2; ++op) {
    for (uint32_t format = 0; format < 4; ++format) {
      add("z texture " + std::to_string(op) + "/" + std::to_string(format), [op, format](gx::ShaderConfig& c) {
        // The low 24 bits are one number, the format sits from bit 24 and the operation from bit
        // 26. For operation 1 and format 3 that gives 0x07123456.
        c.zTexture = 0x123456 | format << 24 | op << 26;
        c.fogType = 4;
      });
    }
  }
  add("z texture without a map", [](gx::ShaderConfig& c) {
    c.zTexture = 1u << 26;
    // Turns z texturing on for a stage that has no texture to read the depth from.
    c.tevStages[0].texMap = 0xFF;
  });
  for (uint32_t format = 0; format < 4; ++format) {
    // The values 4 and 8 are left out, which leaves three groups of three.
    for (uint32_t mtx : {1u, 2u, 3u, 5u, 6u, 7u, 9u, 10u, 11u}) {
      add("indirect " + std::to_string(format) + "/" + std::to_string(mtx), [format, mtx](gx::ShaderConfig& c) {
        c.numIndStages = 2;
        c.numTexGens = 2;
        c.indStages[1] = {1, 3, 2, 8};
        gx::TevStage& s = c.tevStages[0];
        s.indStage = 1, s.indFormat = format, s.indBias = 7 - format, s.indMtx = mtx;
        // Over the four formats the S wrap takes 0 to 3 and the T wrap 3 to 6, so the values 0 to
        // 6 are all used.
        s.indWrapS = format, s.indWrapT = format + 3, s.indAlphaSel = format, s.channel = 7 + (format & 1);
        s.colorD = 11;
        c.numTevStages = 2;
        // Copied once stage 0 is complete, so stage 1 has the same indirect settings and adds the
        // previous stage's offset on top.
        c.tevStages[1] = c.tevStages[0];
        c.tevStages[1].indAddPrev = 1, c.tevStages[1].channel = 4, c.tevStages[1].colorD = 10;
      });
    }
  }
  for (uint32_t comp0 = 0; comp0 < 8; ++comp0) {
    for (uint32_t comp1 = 0; comp1 < 8; ++comp1) {
      for (uint32_t op = 0; op < 4; ++op) {
        for (uint32_t ref : {0u, 100u, 255u}) {
          // The second reference mirrors the first, giving the pairs 0/255, 100/155 and 255/0. The
          // four loops make 8 x 8 x 4 x 3 = 768 cases.
          add("alpha compare " + std::to_string(comp0) + "/" + std::to_string(comp1) + "/" + std::to_string(op) + "/" +
                  std::to_string(ref),
              [=](gx::ShaderConfig& c) { c.alphaCompare = {comp0, ref, op, comp1, 255 - ref}; });
        }
      }
    }
  }
  add("largest uniform block", [](gx::ShaderConfig& c) {
    // Primitive mode 1, the dual texture transform and the fog flag together.
    c.flags = 1 | 4 | 8;
    c.fogType = 5;
    c.numTexGens = 8;
    c.numTevStages = 8;
    c.numIndStages = 1;
    c.vtxAttrs[GX_VA_PNMTXIDX] = {1, 1, 0, 19, 0, 0, 0, 0};
    c.vtxAttrs[GX_VA_NRM] = {1, 3, GX_F32, 20, 0, 0, 0, 0};
    for (gx::ColorChannelConfig& cc : c.colorChannels) cc = {0, 0, 2, 1, 1, {}};
    for (uint32_t n = 0; n < 8; ++n) {
      c.texGens[n].postMtx = 64 + 3 * n;
      gx::TevStage& s = c.tevStages[n];
      // Starts from stage 0 as the first pass left it; for n = 0 this assigns the stage to itself.
      s = c.tevStages[0];
      s.texCoord = n, s.texMap = n, s.channel = n & 1 ? 5 : 4;
      // Input A runs through 1, 3, 5 and 7, so the alphas of all four registers are read as colour
      // inputs.
      s.colorA = 1 + 2 * (n & 3), s.colorB = 8, s.colorC = 14, s.colorD = 10;
      s.alphaA = n & 3, s.alphaC = 6;
      s.kcSel = 12 + (n & 3), s.kaSel = 16 + (n & 3);
      // Runs 3, 2, 1, 0 and then again, so each register is written by two stages.
      s.colorOutReg = 3 - (n & 3), s.alphaOutReg = 3 - (n & 3);
    }
    // Stage 0 reads all four registers before any stage writes them.
    c.tevStages[0].alphaA = 0, c.tevStages[0].alphaB = 1, c.tevStages[0].alphaC = 2, c.tevStages[0].alphaD = 3;
    // Gives the indirect stage a user. Set after the loop, because the later stages copy stage 0
    // and would take it over.
    c.tevStages[0].indMtx = 1;
  });
  return cases;
}
}  // namespace tessera::testing
