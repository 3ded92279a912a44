// Guest memory with the console layout, zeroed, and a current context whose stack lies in MEM1.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "memory/memory.h"
#include "memory/memory_regions.h"
#include "support/guest_cpu_fixture.h"

class GuestMemoryTest : public GuestCpuTest {
 protected:
  static constexpr uint32_t kData = 0x80100000;
  static constexpr uint32_t kStack = 0x80400000;

  void SetUp() override { Memory::Init(Memory::Config::WiiDefaults()); }

  void PutBytes(uint32_t guestAddr, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) Memory::Write8(guestAddr + static_cast<uint32_t>(i), bytes[i]);
  }
  std::vector<uint8_t> Bytes(uint32_t guestAddr, uint32_t count) {
    std::vector<uint8_t> bytes(count);
    for (uint32_t i = 0; i < count; ++i) bytes[i] = Memory::Read8(guestAddr + i);
    return bytes;
  }
};
