// The caller-owned GX texture and palette object records.
#pragma once

#include <cstdint>

struct GXTexObj_ {
  uint32_t mode0;   // wrap, filters, LOD bias, anisotropy; BP register number in the top byte after a load
  uint32_t mode1;   // minimum and maximum LOD in sixteenths
  uint32_t image0;  // width-1, height-1, format; top byte 0xFF until loaded
  uint32_t image3;
  void* userData;
  const void* data;  // host address of the texel data
  uint32_t width, height;  // exact size, 0 = from image0
  uint32_t format;         // GXTexFmt, 0xFFFFFFFF = from image0
  uint32_t tlut;
  uint64_t id;  // 0 = destroyed or never initialised
  uint32_t version;
  uint8_t flags;  // bit 0 mipmapped, bit 1 direct colour, bit 7 evicted
};

struct GXTlutObj {
  uint32_t tlutWord;
  uint32_t loadWord;
  uint16_t entries;
  const void* data;
  uint32_t format;  // GXTlutFmt
  uint64_t id;
  uint32_t version;
};
