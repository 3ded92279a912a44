// The identity of a texture for replacement, and the file names that carry it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessera::gfx::texture_replacement {
// "$" in the hash place of a name matches every texture hash; "$" in the palette place every palette hash.
inline constexpr uint64_t kHashWildcard = 0xffffffffffffffffull;
inline constexpr uint64_t kTlutWildcard = 0xfffffffffffffffeull;

struct RuntimeTextureKey {
  uint64_t textureHash = 0;
  uint64_t tlutHash = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool paletted = false;
  uint32_t format = 0;

  bool operator==(const RuntimeTextureKey&) const = default;
};

struct RuntimeTextureKeyHash {
  size_t operator()(const RuntimeTextureKey& key) const;
};

// The key of a replacement file name ("tex1_64x32_0123456789abcdef_14.png" and its forms with a palette hash,
// the mip marker "m", the suffix "arb" and wildcards); none for any other name.
std::optional<RuntimeTextureKey> parse_replacement_filename(std::string_view fileName);
// The name a dump of the key gets and a replacement for it may have.
std::string format_replacement_filename(const RuntimeTextureKey& key);
// ASCII letters compared without regard to case, as file extensions and folder names are matched.
bool equals_ignoring_case(std::string_view a, std::string_view b);
// A stem ending in "_mip" and decimal digits names a side file of a level, not a replacement.
bool is_mip_side_file_stem(std::string_view stem);
// "{stem}_mip{level}{extension}" beside the main file.
std::filesystem::path mip_side_file_path(const std::filesystem::path& mainFile, uint32_t level);
}  // namespace tessera::gfx::texture_replacement
