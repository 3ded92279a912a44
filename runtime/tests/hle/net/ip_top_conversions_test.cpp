// The address conversions, the host address and the interface options, none of which sends anything.
#include <gtest/gtest.h>

#include "hle/net/net_fixture.h"
#include "hle/net/socket_calls.h"

namespace {
using namespace net_test;
using IpTopConversions = NetTest;

// Calls the ip/top handlers directly and checks the answers that need no traffic: text to address
// and back, the host's address and the interface options. A test lays its request out at kIn,
// passes the sizes with the call and reads the answer at kOut. Sizes one byte short are tried
// beside the exact ones, and the output is often filled with a marker first, which shows whether a
// call wrote to it. The text conversions 21 and 22 answer 1 for success and 0 for refusal, while
// most other commands here answer 0 and a negative code.
TEST_F(IpTopConversions, DottedTextBecomesAnAddress) {
  Memory::WriteGuestString(kIn, "10.0.0.1");
  EXPECT_EQ(NetworkHle::HandleIpTopIoctl(21, kIn, 0, kOut, 4), 1);
  EXPECT_EQ(Memory::Read32(kOut), 0x0A000001u);
  Memory::WriteGuestString(kIn, "192.168.1.20");
  EXPECT_EQ(NetworkHle::HandleIpTopIoctl(22, kIn, 0, kOut, 8), 1);
  EXPECT_EQ(Memory::Read32(kOut + 4), 0xC0A80114u);
  Memory::WriteGuestString(kIn, "10.0.0.12");
  EXPECT_EQ(NetworkHle::HandleIpTopIoctl(21, kIn, 8, kOut, 4), 1);  // bounded by the length: "10.0.0.1"
  EXPECT_EQ(Memory::Read32(kOut), 0x0A000001u);
  Memory::Write32(kOut, 0x11111111);
  for (const char* text : {"10.0.0", "256.0.0.1", "1.2.3.4.5", "01.2.3.4", "a.b.c.d", "", "1..2.3", "1.2.3.4 "}) {
    Memory::WriteGuestString(kIn, text);
    EXPECT_EQ(NetworkHle::HandleIpTopIoctl(21, kIn, 0, kOut, 4), 0) << text;
  }
  EXPECT_EQ(Memory::Read32(kOut), 0x11111111u);
  Memory::WriteGuestString(kIn, "10.0.0.1");
  EXPECT_EQ(NetworkHle::HandleIpTopIoctl(21, kIn, 0, kOut, 3), 0);
  EXPECT_EQ(NetworkHle::HandleIpTopIoctl(22, kIn, 0, kOut, 7), 0);
  EXPECT_EQ(NetworkHle::HandleIpTopIoctl(21, 0, 0, kOut, 4), 0);
}

TEST_F(IpTopConversions, AddressBecomesTextCutToTheOutput) {
  // The address is the third word of the request, so all 12 bytes are needed; 11 are refused
  // below.
  Words(kIn, {0, 0, 0xC0A80114});
  EXPECT_EQ(NetworkHle::HandleIpTopIoctl(23, kIn, 12, kOut, 32), 0);
  EXPECT_EQ(Memory::ReadGuestString(kOut, 32), "192.168.1.20");
  Memory::WriteGuestString(kOut, "xxxxxxxx");
  EXPECT_EQ(NetworkHle::HandleIpTopIoctl(23, kIn, 12, kOut, 5), 0);
  // Five bytes of room take "192." and the terminating zero, and the sixth byte keeps its x. The
  // length is given because the expected text contains a zero.
  EXPECT_EQ(Text(kOut, 6), std::string("192.\0x", 6));
  EXPECT_EQ(NetworkHle::HandleIpTopIoctl(23, kIn, 12, kOut, 0), 0);
  EXPECT_EQ(NetworkHle::HandleIpTopIoctl(23, kIn, 11, kOut, 32), -28);
  // The output begins just below the end of guest memory, and its 32 bytes run past it.
  EXPECT_EQ(NetworkHle::HandleIpTopIoctl(23, kIn, 12, 0x817FFFFE, 32), -28);
}

TEST_F(IpTopConversions, HostAddressAndDirectLookups) {
  // The address is returned as the signed result of the call, so it is cast back before the
  // comparison.
  EXPECT_EQ(static_cast<uint32_t>(Ioctl(16, {})), NetworkHle::ResolveDefaultInterfaceIp());
  EXPECT_NE(NetworkHle::ResolveDefaultInterfaceIp(), 0u);
  testing::internal::CaptureStderr();
  // Look-ups belong to the deferred path; called directly they fail with their own codes and print
  // a message.
  EXPECT_EQ(Ioctl(17, {}), -1);
  EXPECT_EQ(NetworkHle::HandleIpTopIoctlv(24, {}, {}), -305);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("[net] SO_GETHOSTBYNAME took the direct path"), std::string::npos);
  EXPECT_NE(printed.find("[net] SO_GETADDRINFO took the direct path"), std::string::npos);
  for (uint32_t command : {26u, 27u, 29u}) EXPECT_EQ(NetworkHle::HandleIpTopIoctlv(command, {}, {}), 0);
  for (uint32_t command : {30u, 31u}) EXPECT_EQ(Ioctl(command, {}), 0);
}

// An option of command 28 and the single word it should answer.
struct InterfaceCase {
  uint32_t option;
  uint32_t answer;
};

TEST_F(IpTopConversions, InterfaceOptionsAnswerTheirWords) {
  // The last entry is an option the handler does not know: it answers 0 and succeeds.
  const InterfaceCase cases[] = {{0x1003, 0}, {0x1005, 1},   {0x3001, 16},  {0x4002, 1},   {0x4004, 0},
                                 {0x4005, 32}, {0x6003, 128}, {0x600A, 128}, {0x600C, 128}, {0xB002, 2},
                                 {0x9999, 0}};
  const RuntimeHle::IoVector in[] = {{kIn, 8}};
  const RuntimeHle::IoVector out[] = {{kOut, 4}};
  for (const InterfaceCase& c : cases) {
    Words(kIn, {0xFFFF, c.option});
    // The marker tells an answer of 0 from an output that was not written.
    Memory::Write32(kOut, 0xAAAAAAAA);
    EXPECT_EQ(NetworkHle::HandleIpTopIoctlv(28, in, out), 0) << std::hex << c.option;
    EXPECT_EQ(Memory::Read32(kOut), c.answer) << std::hex << c.option;
  }
  const RuntimeHle::IoVector shortIn[] = {{kIn, 7}};
  EXPECT_EQ(NetworkHle::HandleIpTopIoctlv(28, shortIn, out), -28);
  EXPECT_EQ(NetworkHle::HandleIpTopIoctlv(28, in, {}), -28);
  const RuntimeHle::IoVector tooShort[] = {{kOut, 3}};
  EXPECT_EQ(NetworkHle::HandleIpTopIoctlv(28, in, tooShort), -28);
}

TEST_F(IpTopConversions, InterfaceAddressNetmaskAndDns) {
  const uint32_t host = NetworkHle::ResolveDefaultInterfaceIp();
  const RuntimeHle::IoVector in[] = {{kIn, 8}};
  Words(kIn, {0, 0x4003});
  Words(kOut, {0, 0, 0});
  // Eight bytes have room for the address only. The second vector receives the full size, 12, so
  // the caller can tell that more was available.
  const RuntimeHle::IoVector eight[] = {{kOut, 8}, {kParams, 4}};
  EXPECT_EQ(NetworkHle::HandleIpTopIoctlv(28, in, eight), 0);
  EXPECT_EQ(Memory::Read32(kOut), host);
  EXPECT_EQ(Memory::Read32(kOut + 4), 0u);
  EXPECT_EQ(Memory::Read32(kParams), 12u);
  const RuntimeHle::IoVector twelve[] = {{kOut, 12}};
  EXPECT_EQ(NetworkHle::HandleIpTopIoctlv(28, in, twelve), 0);
  EXPECT_EQ(Memory::Read32(kOut + 4), 0xFFFFFF00u);
  EXPECT_EQ(Memory::Read32(kOut + 8), host | 0xFF);
  Words(kIn, {0, 0xB003});
  EXPECT_EQ(NetworkHle::HandleIpTopIoctlv(28, in, eight), 0);
  EXPECT_EQ(Memory::Read32(kOut), NetworkHle::kPrimaryDns);
  EXPECT_EQ(Memory::Read32(kOut + 4), NetworkHle::kSecondaryDns);
}

TEST_F(IpTopConversions, InterfaceRecordAtItsOffset) {
  const RuntimeHle::IoVector in[] = {{kIn, 8}};
  Words(kIn, {0, 0x4006});
  // The second word is read as the offset before the record is written over it; with 0 the record
  // of 24 bytes fills the whole area.
  Words(kOut, {0xEE, 0, 0xEE, 0xEE, 0xEE, 0xEE});
  const RuntimeHle::IoVector whole[] = {{kOut, 24}, {kParams, 4}};
  EXPECT_EQ(NetworkHle::HandleIpTopIoctlv(28, in, whole), 0);
  // The record is zero except for its fourth word, which is 1.
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(Memory::Read32(kOut + 4 * i), i == 3 ? 1u : 0u) << i;
  EXPECT_EQ(Memory::Read32(kParams), 24u);
  // With offset 4 and only 20 bytes of room the record does not fit: the area stays as it was, and
  // the size reported is the offset, 4.
  Words(kOut, {0xEE, 4, 0xEE});
  const RuntimeHle::IoVector shorter[] = {{kOut, 20}, {kParams, 4}};
  EXPECT_EQ(NetworkHle::HandleIpTopIoctlv(28, in, shorter), 0);
  EXPECT_EQ(Memory::Read32(kOut), 0xEEu);
  EXPECT_EQ(Memory::Read32(kParams), 4u);
}
}  // namespace
