// The [es] settings: the built-in identity's key, its certificate signature and the AP key, in hexadecimal.
#pragma once

#include <optional>
#include <string>

#include "hle/es/wii_es_crypto.h"

namespace WiiEsCrypto {
struct EsKeySettings {
  PrivateKeyBytes devicePrivateKey;
  SignatureBytes deviceSignature;
  PrivateKeyBytes apPrivateKey;
};

// Each key from its setting when that holds exactly the right number of hexadecimal digits, else the built-in
// value (with a message naming the key, never its value).
EsKeySettings EsKeysFromSettings(const std::optional<std::string>& devicePrivateKey,
                                 const std::optional<std::string>& deviceSignature,
                                 const std::optional<std::string>& apPrivateKey);
// From the process configuration, read once.
const EsKeySettings& ConfiguredEsKeys();
}  // namespace WiiEsCrypto
