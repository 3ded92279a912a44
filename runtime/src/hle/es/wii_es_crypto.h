// The console's ES cryptography: the device identity (keys.bin or the configured built-in one), the device and
// AP certificates, and ECDSA signatures over sect233r1 with SHA-1. Key material is never printed.
#pragma once

#include <cryptopp/ec2n.h>
#include <cryptopp/eccrypto.h>
#include <cryptopp/sha.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace WiiEsCrypto {
using PrivateKeyBytes = std::array<uint8_t, 30>;
using PublicKeyBytes = std::array<uint8_t, 60>;
using SignatureBytes = std::array<uint8_t, 60>;
using Certificate = std::array<uint8_t, 384>;
using EcdsaPrivateKey = CryptoPP::ECDSA<CryptoPP::EC2N, CryptoPP::SHA1>::PrivateKey;

struct Identity {
  uint32_t deviceId;
  uint32_t caId;
  uint32_t msId;
  uint32_t keyId;
  PrivateKeyBytes privateKey;
  SignatureBytes signature;
};

// The defaults of the [es] settings device_private_key, device_signature and ap_private_key.
extern const PrivateKeyBytes kDefaultPrivateKey;
extern const SignatureBytes kDefaultSignature;
extern const PrivateKeyBytes kDefaultApPrivateKey;

inline constexpr uint32_t kKeysBinBytes = 1024;

const Identity& CurrentIdentity();
// The built-in identity with the configured key and signature.
Identity BuiltInIdentity();
std::optional<Identity> LoadIdentityFromNand(const std::filesystem::path& nandRoot);
// Empty for a short or unreadable dump, a zero id, or a key that is zero modulo the curve order.
std::optional<Identity> LoadIdentityFromKeysBin(const std::filesystem::path& file);
// The AP key: [es] ap_private_key, else the built-in one; the same for every title and run.
PrivateKeyBytes ApPrivateKey();

// Throws std::invalid_argument for a key that is zero modulo the order of the base point.
EcdsaPrivateKey MakePrivateKey(const PrivateKeyBytes& key);
bool KeyInSubgroup(const PrivateKeyBytes& key);
PublicKeyBytes PrivToPub(const PrivateKeyBytes& key);
// Randomised: two signatures of one message differ. Throws on a bad key or an unexpected signature size.
SignatureBytes SignMessage(const PrivateKeyBytes& key, const uint8_t* message, size_t length);

std::string Hex8(uint32_t value);
std::string Hex16(uint64_t value);
Certificate GetDeviceCertificate(const Identity& identity);
// Signs data for the title: the AP certificate signed by the device key, and the data signed by the AP key.
void Sign(uint64_t titleId, const uint8_t* data, uint64_t size, const Identity& identity, SignatureBytes& signature,
          Certificate& certificate);
void Sign(uint64_t titleId, const uint8_t* data, uint64_t size, SignatureBytes& signature, Certificate& certificate);
}  // namespace WiiEsCrypto
