/*
 * Checks the decoders that split raw BP register numbers and values into fields, with inputs
 * picked at field edges, sign bits and gaps. Each test walks a table of inputs and expected
 * results and prints the input on failure, so a bad row can be found from the message. The tests
 * share no state and can run in any order. The pixel format test also checks what is logged.
 */
#include "tessera/commands/bp_field_decode.h"

#include <gtest/gtest.h>

#include "log_capture.h"

namespace tessera::gx::fifo {
namespace {
// Bits 16-17 hold the bias, bit 18 the operation and bits 20-21 the scale. A bias of 3 marks a
// compare, whose op is 8 + 2 * scale + bit 18: 0x130000 gives 8 + 2 + 0 = 10, with bias and scale
// reported as 0.
TEST(BpFieldDecode, TevOperations) {
  struct Case {
    uint32_t value;
    uint8_t op, bias, scale;
  };
  const Case cases[] = {
      {0x000000, 0, 0, 0},  // add
      {0x040000, 1, 0, 0},  // subtract
      {0x210000, 0, 1, 2},  // add, bias +0.5, scale 4
      {0x360000, 1, 2, 3},  // subtract, bias -0.5, scale 1/2
      {0x030000, 8, 0, 0},  // compare R8 greater
      {0x070000, 9, 0, 0},  // compare R8 equal
      {0x130000, 10, 0, 0},
      {0x370000, 15, 0, 0},  // compare RGB8/A8 equal
  };
  for (const Case& c : cases) {
    const TevOp op = decode_tev_op(c.value);
    EXPECT_EQ(op.op, c.op) << std::hex << c.value;
    EXPECT_EQ(op.bias, c.bias) << std::hex << c.value;
    EXPECT_EQ(op.scale, c.scale) << std::hex << c.value;
  }
}

TEST(BpFieldDecode, OrderChannels) {
  const uint8_t expected[8] = {4, 5, 4, 5, 4, 7, 8, 6};
  for (uint32_t field = 0; field < 8; ++field) EXPECT_EQ(r2c(field), expected[field]) << field;
}

// Even registers carry red and alpha, odd ones blue and green, and two registers make one index:
// 0xE6 is index 3. Bit 23 selects the konstant form. The high field starts at bit 12, so 0x400001
// holds 0x400 there, which is -1024 as a signed 11-bit number.
TEST(BpFieldDecode, TevColourAndKonstantLoads) {
  struct Case {
    uint32_t reg, value;
    bool konst;
    uint8_t index;
    bool redAlpha;
    float low, high;
  };
  const Case cases[] = {
      {0xE0, 0x0007FF, false, 0, true, -1.0f / 255, 0},            // signed 11-bit red
      {0xE0, 0x8007FF, true, 0, true, 1.0f, 0},                   // konstant: bits 0-7 only
      {0xE1, 0x3FF400, false, 0, false, -1024.0f / 255, 1023.0f / 255},  // bit 10 is the sign of blue
      {0xE1, 0x0FF3FF, false, 0, false, 1023.0f / 255, 255.0f / 255},
      {0xE6, 0x880080, true, 3, true, 128.0f / 255, 128.0f / 255},  // konstant alpha: bits 12-19
      {0xE7, 0x400001, false, 3, false, 1.0f / 255, -1024.0f / 255},
  };
  for (const Case& c : cases) {
    const TevColorLoad load = decode_tev_color_load(c.reg, c.value);
    EXPECT_EQ(load.konst, c.konst) << std::hex << c.reg << " " << c.value;
    EXPECT_EQ(load.index, c.index) << std::hex << c.reg << " " << c.value;
    EXPECT_EQ(load.redAlpha, c.redAlpha) << std::hex << c.reg << " " << c.value;
    EXPECT_FLOAT_EQ(load.low, c.low) << std::hex << c.reg << " " << c.value;
    EXPECT_FLOAT_EQ(load.high, c.high) << std::hex << c.reg << " " << c.value;
  }
}

// Maps 0-3 start at 0x80 and maps 4-7 at 0xA0. The low two bits pick the map and the next three
// the kind: 0xA9 is map 4 + 1 = 5, kind 2. Kinds end at 6, so 0x9C-0x9F are invalid.
TEST(BpFieldDecode, TextureMapRegisters) {
  struct Case {
    uint32_t reg;
    bool valid;
    uint8_t map, kind;
  };
  const Case cases[] = {
      {0x80, true, 0, 0}, {0x83, true, 3, 0}, {0x84, true, 0, 1}, {0x8B, true, 3, 2}, {0x94, true, 0, 5},
      {0x9B, true, 3, 6}, {0xA0, true, 4, 0}, {0xA9, true, 5, 2}, {0xBB, true, 7, 6}, {0x7F, false, 0, 0},
      {0x9C, false, 0, 0}, {0x9F, false, 0, 0}, {0xBC, false, 0, 0}, {0xC0, false, 0, 0},
  };
  for (const Case& c : cases) {
    const TexBpReg decoded = decode_tex_bp_reg(c.reg);
    EXPECT_EQ(decoded.valid, c.valid) << std::hex << c.reg;
    // For an invalid register only the flag is checked; the zeros in those rows are fillers.
    if (!c.valid) continue;
    EXPECT_EQ(decoded.map, c.map) << std::hex << c.reg;
    EXPECT_EQ(decoded.kind, c.kind) << std::hex << c.reg;
  }
}
// The low three bits of peControl choose the format. Only value 4 looks at cmode1, where bits 9-10
// add the subtype: 0x400 gives 4 + 2 = 6.
TEST(BpFieldDecode, PixelFormats) {
  struct Case {
    uint32_t peControl, cmode1;
    uint8_t format;
    const char* warning;  // empty: none
  };
  const Case cases[] = {
      {0, 0, 0, ""},
      {3, 0, 3, ""},
      {0x43, 0, 3, ""},  // the depth format bits do not count
      {5, 0, 7, ""},
      {4, 0x000, 4, ""},
      {4, 0x200, 5, ""},
      {4, 0x400, 6, ""},
      {4, 0x600, 4, "command_processor: unsupported cmode1 pixel subtype 3"},
      {6, 0, 0, "command_processor: unsupported PE pixel format 6"},
      {7, 0x400, 0, "command_processor: unsupported PE pixel format 7"},
  };
  for (const Case& c : cases) {
    // A new capture for each row, made before the decode, keeps warnings from earlier rows out of
    // the count.
    const testing::ScopedLogCapture capture;
    EXPECT_EQ(decode_pixel_fmt(c.peControl, c.cmode1), c.format) << c.peControl << " " << c.cmode1;
    if (*c.warning == 0) {
      EXPECT_TRUE(capture.lines().empty()) << c.peControl;
      continue;
    }
    // This has to be an ASSERT, because the lines below read element 0.
    ASSERT_EQ(capture.lines().size(), 1u) << c.peControl;
    EXPECT_EQ(capture.lines()[0].level, LOG_WARNING);
    EXPECT_EQ(capture.lines()[0].module, "tessera::gx::fifo");
    EXPECT_EQ(capture.lines()[0].message, c.warning);
  }
}
}  // namespace
}  // namespace tessera::gx::fifo
