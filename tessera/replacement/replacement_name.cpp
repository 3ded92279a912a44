// Parsing and formatting of replacement file names.
#include "tessera/replacement/replacement_name.h"

#include <fmt/format.h>

#include <vector>

namespace tessera::gfx::texture_replacement {
namespace {
// Turns replacement file names into texture keys and keys back into names, keeping no state.
// Parsing cuts the stem at underscores and reads each piece strictly, so one bad piece refuses the
// whole name; formatting writes the key's fields in one fixed spelling. Several names can
// therefore give the same key, while a key gives a single name. The side-file helpers build and
// recognise the "_mip" names that lie beside a main file.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::optional<uint32_t> ParseDecimal32(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Tested after each digit, so the value is at most 0xFFFFFFFF before the next multiplication
    // and cannot wrap: "4294967296" is refused at its last digit.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// The low 64 bits of any number of hexadecimal digits, or `wildcard` for "$".
std::optional<uint64_t> ParseHash(std::string_view text, uint64_t wildcard) {
  if (text == "$") return wildcard;
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    const char l = Lower(c);
    uint64_t digit;
    if (l >= '0' && l <= '9') {
      digit = static_cast<uint64_t>(l - '0');
    } else if (l >= 'a' && l <= 'f') {
      digit = static_cast<uint64_t>(l - 'a' + 10);
    } else {
      return std::nullopt;
    }
    value = value << 4 | digit;
  }
  return value;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      // Empty pieces are kept: "a__b" gives "a", "" and "b", and the number parsers then refuse
      // the empty one. The pieces are views into the caller's text and must not outlive it.
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}
}  // namespace

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Mixes in every field that operator== compares, each step depending on the ones before. Width and
// height take separate halves of one word. The format moves up one bit to leave bit 0 for the
// palette flag: format 9 gives 19 with a palette and 18 without.
size_t RuntimeTextureKeyHash::operator()(const RuntimeTextureKey& key) const {
  uint64_t h = key.textureHash * 0x9E3779B97F4A7C15ull;
  h ^= key.tlutHash + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  h ^= (uint64_t{key.width} << 32 | key.height) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  h ^= (uint64_t{key.format} << 1 | uint64_t{key.paletted}) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return static_cast<size_t>(h);
}

std::optional<RuntimeTextureKey> parse_replacement_filename(std::string_view fileName) {
  const size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view extension = fileName.substr(dot + 1);
  if (!equals_ignoring_case(extension, "dds") && !equals_ignoring_case(extension, "png")) return std::nullopt;
  const std::string_view stem = fileName.substr(0, dot);
  if (stem.size() <= 4 || !stem.starts_with("tex1_")) return std::nullopt;

  const std::vector<std::string_view> parts = Split(stem, '_');
  if (parts.size() < 4 || parts.size() > 6 || parts[0] != "tex1") return std::nullopt;
  const size_t x = parts[1].find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto width = ParseDecimal32(parts[1].substr(0, x));
  const auto height = ParseDecimal32(parts[1].substr(x + 1));
  if (!width || !height) return std::nullopt;

  // From here `first` is the place of the texture hash and `count` the pieces from there on. For
  // "tex1_64x32_m_{hash}_14_arb" they are 3 and 3, and dropping "arb" leaves 2: hash and format.
  size_t first = parts[2] == "m" ? 3 : 2;
  size_t count = parts.size() - first;
  if (count < 2 || count > 3) return std::nullopt;
  if (parts.back() == "arb") --count;

  RuntimeTextureKey key;
  key.width = *width;
  key.height = *height;
  const auto hash = ParseHash(parts[first], kHashWildcard);
  if (!hash) return std::nullopt;
  key.textureHash = *hash;
  if (count == 3) {
    const auto tlut = ParseHash(parts[first + 1], kTlutWildcard);
    if (!tlut) return std::nullopt;
    key.tlutHash = *tlut;
    key.paletted = true;
  } else if (count != 2) {
    // One piece is left, as in "tex1_64x32_{hash}_arb", so there is no format to read.
    return std::nullopt;
  }
  const auto format = ParseDecimal32(parts[first + count - 1]);
  if (!format) return std::nullopt;
  key.format = *format;
  return key;
}

// The stale-stage sweep in texture_replacement.cpp accepts a name only if parsing and formatting
// give it back unchanged, so padding, digit case and extension must stay in step with the parser.
std::string format_replacement_filename(const RuntimeTextureKey& key) {
  if (key.paletted) {
    return fmt::format("tex1_{}x{}_{:016x}_{:016x}_{}.dds", key.width, key.height, key.textureHash, key.tlutHash,
                       key.format);
  }
  return fmt::format("tex1_{}x{}_{:016x}_{}.dds", key.width, key.height, key.textureHash, key.format);
}

bool is_mip_side_file_stem(std::string_view stem) {
  // The last character that is not a digit: in "a_mip12" it is the "p" at 4, leaving "a_mip" to
  // test. A stem of digits alone, an empty one or one without final digits is refused.
  const size_t digits = stem.find_last_not_of("0123456789");
  if (digits == std::string_view::npos || digits + 1 == stem.size()) return false;
  return stem.substr(0, digits + 1).ends_with("_mip");
}

// Keeping the main file's extension makes load_texture_file choose the same decoder for the level.
std::filesystem::path mip_side_file_path(const std::filesystem::path& mainFile, uint32_t level) {
  const std::string name =
      fmt::format("{}_mip{}{}", mainFile.stem().string(), level, mainFile.extension().string());
  return mainFile.parent_path() / name;
}
}  // namespace tessera::gfx::texture_replacement
