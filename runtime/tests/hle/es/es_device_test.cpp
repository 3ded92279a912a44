// The ES device's four commands.
#include <gtest/gtest.h>

#include <vector>

#include "hle/es/wii_es_crypto.h"
#include "hle/ios/ios_fixture.h"

namespace {
using namespace ios_test;

using EsDevice = IosTest;

// Sends the ES device its commands as vectored ioctls and checks both the answer and the guest
// memory behind each output vector. A wrong vector size or count, or an unknown command, must give
// -101. Expected identity values come from WiiEsCrypto, so the device and the crypto code have to
// agree.
TEST_F(EsDevice, DeviceIdCertificateAndTitleId) {
  EXPECT_EQ(Ioctlv(3, 7, 0, 1, {{kOut, 3}}), -101);
  ASSERT_EQ(Ioctlv(3, 7, 0, 1, {{kOut, 4}}), 0);
  EXPECT_EQ(Memory::Read32(kOut), WiiEsCrypto::CurrentIdentity().deviceId);

  Fill(kOut, 400, 0xEE);
  ASSERT_EQ(Ioctlv(3, 30, 0, 1, {{kOut, 400}}), 0);
  const WiiEsCrypto::Certificate cert = WiiEsCrypto::GetDeviceCertificate(WiiEsCrypto::CurrentIdentity());
  EXPECT_EQ(Read(kOut, 384), std::vector<uint8_t>(cert.begin(), cert.end()));
  // The 0xEE fill shows that nothing is written past the certificate's 384 bytes.
  EXPECT_EQ(Read(kOut + 384, 16), std::vector<uint8_t>(16, 0xEE));

  PutBytes(0x80000000, "RABC");
  ASSERT_EQ(Ioctlv(3, 32, 0, 1, {{kOut, 8}}), 0);
  EXPECT_EQ(Memory::Read32(kOut), 0x00010004u);
  EXPECT_EQ(GetBytes(kOut + 4, 4), "RABC");
}

TEST_F(EsDevice, SignWritesSignatureThenCertificate) {
  PutBytes(kIn, "data");
  EXPECT_EQ(Ioctlv(3, 48, 1, 1, {{kIn, 4}, {kOut, 60}}), -101);
  Fill(kOut2, 384, 0);
  EXPECT_EQ(Ioctlv(3, 48, 1, 2, {{kIn, 4}, {kOut, 60}, {kOut2, 383}}), -101);
  // One byte too few for the certificate fails the call, yet the signature is already written.
  EXPECT_NE(Read(kOut, 60), std::vector<uint8_t>(60, 0));
  EXPECT_EQ(Read(kOut2, 384), std::vector<uint8_t>(384, 0));
  ASSERT_EQ(Ioctlv(3, 48, 1, 2, {{kIn, 4}, {kOut, 60}, {kOut2, 384}}), 0);
  EXPECT_EQ(GetBytes(kOut2 + 0xC4, 2), "AP");
  EXPECT_EQ(Ioctlv(3, 8, 0, 0, {}), -101);
  EXPECT_EQ(NAND_IOS_Ioctlv_HLE(3, 7, 0, 1, 0), -101);
}
}  // namespace
