// Reading at most a given number of bytes of a small file.
#include "tessera/core/file_prefix.h"

#include <fstream>

namespace tessera {
std::optional<std::vector<uint8_t>> read_file_prefix(const std::filesystem::path& path, size_t maxBytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::vector<uint8_t> bytes(maxBytes);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(file.gcount()));
  return bytes;
}
}  // namespace tessera
