// Bluetooth-stack stubs: the device state they report to the guest.
#include "hle/bte/bte_stubs.h"

#include <gtest/gtest.h>

#include "memory/memory.h"
#include "support/guest_memory_fixture.h"

namespace {
using BluetoothStubs = GuestMemoryTest;

TEST_F(BluetoothStubs, BluetoothDeviceIsUp) {
  BTM_IsDeviceUp_HLE_80078014(&ctx_);
  EXPECT_EQ(ctx_.r[3], 1u);
  EXPECT_EQ(Memory::Read8(0x8075C906), 5u);
}
}  // namespace
