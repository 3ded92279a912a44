// Socket slots and their generations.
#include "hle/net/socket_table.h"

#include <gtest/gtest.h>

namespace {
using namespace NetworkHle;

// Checks, with real host sockets, that a reused slot is not mistaken for the socket it held
// before. Adding takes the free slot 0 again after a delete but stamps it with a new generation,
// and IdentityIsCurrent compares slot, native socket and generation.
int OpenDatagram() {
  int error = 0;
  return platform::OpenSocket(platform::SocketFamily::Inet4, platform::SocketKind::Datagram, 0, &error);
}

TEST(SocketTable, ReusedSlotsGetNewGenerations) {
  SocketTable table;
  const int first = OpenDatagram();
  EXPECT_EQ(table.Add(first, platform::SocketFamily::Inet4, platform::SocketKind::Datagram, 0), 0);
  const uint64_t generation = table.Get(0)->generation;
  EXPECT_TRUE(table.IdentityIsCurrent(0, first, generation));
  EXPECT_EQ(table.Delete(0), 0);
  EXPECT_FALSE(table.IdentityIsCurrent(0, first, generation));
  EXPECT_EQ(table.Delete(0), -8);
  EXPECT_EQ(table.lastError, -8);
  const int second = OpenDatagram();
  EXPECT_EQ(table.Add(second, platform::SocketFamily::Inet4, platform::SocketKind::Datagram, 0), 0);
  // The host may hand out the same native number again, so the generation has to tell the two
  // sockets apart.
  EXPECT_GT(table.Get(0)->generation, generation);
  EXPECT_FALSE(table.IdentityIsCurrent(24, second, table.Get(0)->generation));
}

TEST(SocketTable, GenerationsWrapToOneAndAreNeverZero) {
  SocketTable table;
  table.SetNextGeneration(UINT64_MAX);
  EXPECT_EQ(table.TakeGeneration(), UINT64_MAX);
  // Adding one to UINT64_MAX gives 0, which is skipped.
  EXPECT_EQ(table.TakeGeneration(), 1u);
}
}  // namespace
