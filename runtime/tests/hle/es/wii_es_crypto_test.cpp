// ES certificates and signatures, checked independently with OpenSSL's sect233r1.
#include "hle/es/wii_es_crypto.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>

#include "hle/es/es_settings.h"
#include "hle/nand/nand_test_support.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {
using namespace WiiEsCrypto;

// Verifies a 60-byte r||s signature of message with the 60-byte public key x||y, through OpenSSL alone.
bool OpenSslVerifies(const uint8_t* publicKey, const uint8_t* message, size_t length, const uint8_t* signature) {
  // A coordinate of this 233-bit curve fits in 30 bytes, hence the split of key and signature at
  // byte 30.
  EC_KEY* key = EC_KEY_new_by_curve_name(NID_sect233r1);
  BIGNUM* x = BN_bin2bn(publicKey, 30, nullptr);
  BIGNUM* y = BN_bin2bn(publicKey + 30, 30, nullptr);
  bool ok = EC_KEY_set_public_key_affine_coordinates(key, x, y) == 1;
  ECDSA_SIG* sig = ECDSA_SIG_new();
  // The signature object takes ownership of r and s, so ECDSA_SIG_free releases them; x and y stay
  // with this function and are freed below.
  ECDSA_SIG_set0(sig, BN_bin2bn(signature, 30, nullptr), BN_bin2bn(signature + 30, 30, nullptr));
  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(message, length, digest);
  // The verifier returns 1 for a match, 0 for a mismatch and -1 for an error, so only 1 may count
  // as success.
  ok = ok && ECDSA_do_verify(digest, sizeof(digest), sig, key) == 1;
  ECDSA_SIG_free(sig);
  BN_free(x);
  BN_free(y);
  EC_KEY_free(key);
  return ok;
}

// Reads up to the first zero byte, so the field at the offset must be zero-terminated.
std::string Text(const Certificate& cert, size_t offset) { return reinterpret_cast<const char*>(cert.data() + offset); }

// The order of sect233r1's base point: not zero, but zero modulo the order.
const PrivateKeyBytes kOrder = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 0x00, 0x00, 0x00, 0x00, 0x00, 0x13, 0xE9, 0x74, 0xE7, 0x2F,
                                 0x8A, 0x69, 0x22, 0x03, 0x1D, 0x26, 0x03, 0xCF, 0xE0, 0xD7};

// The ids all differ, so a swapped field shows up in the certificate names: 0x0A must follow CA,
// 0x10 MS and 0x0123ABCD NG.
Identity TestIdentity() {
  return {0x0123ABCD, 0x0000000A, 0x00000010, 0x12345678, kDefaultPrivateKey, kDefaultSignature};
}

TEST(WiiEsCrypto, CertificatesCarryTheirFieldsAndAVerifiableChain) {
  const Identity identity = TestIdentity();
  const Certificate device = GetDeviceCertificate(identity);
  EXPECT_EQ(Text(device, 0x80), "Root-CA0000000a-MS00000010");
  EXPECT_EQ(Text(device, 0xC4), "NG0123abcd");
  // The length is given because these literals contain zero bytes, which would end a string
  // comparison early.
  EXPECT_EQ(std::memcmp(device.data(), "\x00\x01\x00\x02", 4), 0);
  EXPECT_EQ(std::memcmp(device.data() + 0xC0, "\x00\x00\x00\x02", 4), 0);
  EXPECT_EQ(std::memcmp(device.data() + 4, identity.signature.data(), 60), 0);

  const std::string data = "save data to sign";
  SignatureBytes first, second;
  Certificate ap;
  Sign(0x0001000412345678ull, reinterpret_cast<const uint8_t*>(data.data()), data.size(), identity, first, ap);
  // The issuer is the device certificate's issuer and name joined by a dash, which links the two
  // certificates.
  EXPECT_EQ(Text(ap, 0x80), "Root-CA0000000a-MS00000010-NG0123abcd");
  EXPECT_EQ(Text(ap, 0xC4), "AP0001000412345678");
  EXPECT_EQ(std::memcmp(ap.data(), "\x00\x01\x00\x02", 4), 0);
  // Follows the chain: the device's public key at 0x108 verifies the AP certificate, whose signed
  // part is the 0x100 bytes from 0x80 to its end at 0x180. The AP's key then verifies the data.
  EXPECT_TRUE(OpenSslVerifies(device.data() + 0x108, ap.data() + 0x80, 0x100, ap.data() + 4));
  EXPECT_TRUE(OpenSslVerifies(ap.data() + 0x108, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                              first.data()));

  Certificate ap2;
  Sign(0x0001000412345678ull, reinterpret_cast<const uint8_t*>(data.data()), data.size(), identity, second, ap2);
  // Signing the same data again must give another signature, while the first certificate's key
  // still verifies it, so the AP key stays the same between calls.
  EXPECT_NE(first, second);
  EXPECT_TRUE(OpenSslVerifies(ap.data() + 0x108, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                              second.data()));
  EXPECT_FALSE(OpenSslVerifies(ap.data() + 0x108, reinterpret_cast<const uint8_t*>("other"), 5, second.data()));
}

// Zero and the curve's order both give the point at infinity when multiplied with the base point,
// so neither has a usable public key. Testing the bytes for zero alone would let kOrder through.
TEST(WiiEsCrypto, AKeyThatIsZeroModuloTheOrderIsRefused) {
  PrivateKeyBytes zero{};
  EXPECT_FALSE(KeyInSubgroup(zero));
  EXPECT_THROW(PrivToPub(zero), std::invalid_argument);
  EXPECT_THROW(SignMessage(zero, nullptr, 0), std::invalid_argument);
  EXPECT_FALSE(KeyInSubgroup(kOrder));
  EXPECT_TRUE(KeyInSubgroup(kDefaultPrivateKey));
}

class KeysBin : public testing::Test {
 protected:
  // Lays out a dump with its words in big-endian order. The private key's 30 bytes start at 0x128,
  // so setting the last one, at 0x145, makes the key 7; zeroKey leaves it at 0. The signature
  // starts at 0x20C.
  std::string Dump(uint32_t msId = 0x10, bool zeroKey = false, size_t size = 1024) {
    std::string bytes(size, '\0');
    const auto put = [&](size_t at, uint32_t value) {
      for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
    };
    put(0x124, 0x0123ABCD);
    put(0x200, msId);
    put(0x204, 0x0A);
    put(0x208, 0x99);
    if (!zeroKey) bytes[0x128 + 29] = 7;
    bytes[0x20C] = 0x55;
    return bytes;
  }
  // Goes through a real file, so the tests cover the reading as well as the parsing.
  std::optional<Identity> Load(const std::string& bytes) {
    nand_test::WriteFile(folder_.path() / "keys.bin", bytes);
    return LoadIdentityFromNand(folder_.path());
  }
  nand_test::ScratchFolder folder_;
};

TEST_F(KeysBin, AUsableDumpGivesItsIdentity) {
  const auto identity = Load(Dump(0x10, false, 2000));
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->deviceId, 0x0123ABCDu);
  EXPECT_EQ(identity->caId, 0x0Au);
  EXPECT_EQ(identity->msId, 0x10u);
  EXPECT_EQ(identity->keyId, 0x99u);
  EXPECT_EQ(identity->privateKey[29], 7);
  EXPECT_EQ(identity->signature[0], 0x55);
}

TEST_F(KeysBin, UnusableDumpsFallBack) {
  // 1023 is one byte below the smallest accepted size; the next two dumps have the full size but a
  // zero msId or a zero key.
  EXPECT_FALSE(Load(Dump(0x10, false, 1023)));
  EXPECT_FALSE(Load(Dump(0)));
  EXPECT_FALSE(Load(Dump(0x10, true)));
  EXPECT_FALSE(LoadIdentityFromNand(folder_.path() / "missing"));
  EXPECT_FALSE(LoadIdentityFromNand(""));
  // This key has nonzero bytes and is refused only because it is zero modulo the order.
  std::string outsideSubgroup = Dump();
  outsideSubgroup.replace(0x128, 30, reinterpret_cast<const char*>(kOrder.data()), 30);
  EXPECT_FALSE(Load(outsideSubgroup));
  EXPECT_EQ(BuiltInIdentity().privateKey, kDefaultPrivateKey);
}

TEST(EsSettings, KeysComeFromTheirSettingsOrTheBuiltInValues) {
  const EsKeySettings defaults = EsKeysFromSettings(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(defaults.devicePrivateKey, kDefaultPrivateKey);
  EXPECT_EQ(defaults.apPrivateKey, kDefaultApPrivateKey);
  // 58 zeros and "2a" are 60 hex digits, or 30 bytes ending in 0x2A. The signature needs 120
  // digits and gets 119; the AP key has the right length but starts with "zz". Each bad value
  // falls back alone, leaving the good device key in use.
  const std::string key = std::string(58, '0') + "2a";
  const EsKeySettings configured = EsKeysFromSettings(key, std::string(119, 'f'), std::string("zz") + key.substr(2));
  EXPECT_EQ(configured.devicePrivateKey[29], 0x2A);
  EXPECT_EQ(configured.deviceSignature, kDefaultSignature);
  EXPECT_EQ(configured.apPrivateKey, kDefaultApPrivateKey);
}
}  // namespace
