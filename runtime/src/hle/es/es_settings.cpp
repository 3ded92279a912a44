// The [es] key settings.
#include "hle/es/es_settings.h"

#include <cstdio>

#include "config/runtime_config_file.h"

namespace WiiEsCrypto {
namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <size_t N>
std::array<uint8_t, N> FromSetting(const char* key, const std::optional<std::string>& text,
                                   const std::array<uint8_t, N>& builtIn) {
  if (!text) return builtIn;
  std::array<uint8_t, N> bytes{};
  bool valid = text->size() == 2 * N;
  for (size_t i = 0; valid && i < N; ++i) {
    const int high = HexDigit((*text)[2 * i]);
    const int low = HexDigit((*text)[2 * i + 1]);
    valid = high >= 0 && low >= 0;
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  if (valid) return bytes;
  std::fprintf(stderr, "[es] ignoring [es] %s: expected %zu hexadecimal digits; the built-in value applies\n", key,
               2 * N);
  return builtIn;
}
}  // namespace

EsKeySettings EsKeysFromSettings(const std::optional<std::string>& devicePrivateKey,
                                 const std::optional<std::string>& deviceSignature,
                                 const std::optional<std::string>& apPrivateKey) {
  return {FromSetting("device_private_key", devicePrivateKey, kDefaultPrivateKey),
          FromSetting("device_signature", deviceSignature, kDefaultSignature),
          FromSetting("ap_private_key", apPrivateKey, kDefaultApPrivateKey)};
}

const EsKeySettings& ConfiguredEsKeys() {
  static const EsKeySettings keys = [] {
    const RuntimeUserConfig& config = RuntimeConfigFile::Get();
    return EsKeysFromSettings(config.es_device_private_key, config.es_device_signature, config.es_ap_private_key);
  }();
  return keys;
}
}  // namespace WiiEsCrypto
