// Fuzzes the settings-file decoder and parser, and the new-file encoder with arbitrary serials.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "hle/nand/setting_format.h"

// Decodes and parses the input as a stored settings file, then uses its first bytes again as a
// serial for a round trip through the encoder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace RuntimeNandSettings;
  const std::span<const uint8_t> stored(data, size < kFileBytes ? size : kFileBytes);
  const std::string text = DecodeText(stored);
  if (text.size() > stored.size()) std::abort();
  const SettingsMap settings = ParseEntries(text);
  for (const auto& [key, value] : settings) {
    if (key.empty() || key.find('=') != std::string::npos || key.find('\n') != std::string::npos) std::abort();
  }
  HasIdentity(settings);

  // At most twelve raw bytes, so the serial can be empty or hold line breaks and zeros.
  const std::string serial(reinterpret_cast<const char*>(data), size < 12 ? size : 12);
  // A refused serial ends the check; returned bytes must parse back to eight entries with SERNO
  // unchanged.
  if (const auto bytes = EncodeNew(serial)) {
    const SettingsMap decoded = ParseEntries(DecodeText(*bytes));
    const auto found = decoded.find("SERNO");
    if (found == decoded.end() || found->second != serial || decoded.size() != 8) std::abort();
  }
  return 0;
}
