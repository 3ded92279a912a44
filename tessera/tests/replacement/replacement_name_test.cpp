// Replacement file names: the accepted forms as a table, the rejected ones, dump names and side files.
#include <gtest/gtest.h>

#include "tessera/replacement/replacement_name.h"

namespace tessera::gfx::texture_replacement {
namespace {
// Runs the name functions on plain strings, with no file on disk: parsing a name to a key,
// formatting a key as a dump name, and recognising or building the names of mip side files. Each
// case pairs a name with the key it must give, or with nullopt if it must be refused. Formatting
// and parsing have to agree, since a dumped file can serve as a replacement only if its name leads
// back to the same key.
struct NameCase {
  const char* name;
  std::optional<RuntimeTextureKey> key;  // {texture hash, TLUT hash, width, height, paletted, format}
};

TEST(ReplacementName, ParsedKeys) {
  const RuntimeTextureKey cmpr{0x0123456789abcdefull, 0, 64, 32, false, 14};
  // The "tex1" prefix is matched by case, the extension is not. Sizes and formats are plain
  // decimal digits up to 4294967295; one more is refused instead of wrapping to 0, as are signs
  // and "0x". Leading zeros are accepted. A single "$" stands for a whole hash, while "$$" is
  // refused. The "arb" ending is allowed only on names without a palette hash, the "m" part on
  // both kinds.
  const NameCase cases[] = {
      {"tex1_64x32_0123456789abcdef_14.dds", cmpr},
      {"tex1_64x32_0123456789ABCDEF_14.DDS", cmpr},
      {"tex1_64x32_0123456789abcdef_14.Png", cmpr},
      {"tex1_64x32_0123456789abcdef_14_arb.png", cmpr},
      {"tex1_64x32_m_0123456789abcdef_14.png", cmpr},
      {"tex1_64x32_m_0123456789abcdef_14_arb.png", cmpr},
      {"tex1_0064x032_0123456789abcdef_014.dds", cmpr},
      {"tex1_64x32_ff0123456789abcdef_14.dds", cmpr},  // beyond 16 digits only the low 64 bits count
      {"tex1_64x32_1f_14.dds", RuntimeTextureKey{0x1f, 0, 64, 32, false, 14}},
      {"tex1_64x32_$_14.png", RuntimeTextureKey{kHashWildcard, 0, 64, 32, false, 14}},
      {"tex1_16x16_0123456789abcdef_fedcba9876543210_9.dds",
       RuntimeTextureKey{0x0123456789abcdefull, 0xfedcba9876543210ull, 16, 16, true, 9}},
      {"tex1_16x16_m_0123456789abcdef_fedcba9876543210_9.dds",
       RuntimeTextureKey{0x0123456789abcdefull, 0xfedcba9876543210ull, 16, 16, true, 9}},
      {"tex1_16x16_0123456789abcdef_$_9.dds", RuntimeTextureKey{0x0123456789abcdefull, kTlutWildcard, 16, 16, true, 9}},
      {"tex1_16x16_$_$_9.dds", RuntimeTextureKey{kHashWildcard, kTlutWildcard, 16, 16, true, 9}},
      {"tex1_4294967295x1_0_4294967295.dds", RuntimeTextureKey{0, 0, 4294967295u, 1, false, 4294967295u}},
      // Rejected.
      {"Tex1_64x32_0123456789abcdef_14.dds", std::nullopt},
      {"tex1_64x32_0123456789abcdef_14.bmp", std::nullopt},
      {"tex1_64x32_0123456789abcdef_14.ddss", std::nullopt},
      {"tex1_64x32_0123456789abcdef_14", std::nullopt},
      {"tex1_16x16_0123456789abcdef_fedcba9876543210_9_arb.dds", std::nullopt},
      {"tex1_16x16_m_0123456789abcdef_fedcba9876543210_9_arb.dds", std::nullopt},
      {"tex1_64x32_0123456789abcdef.dds", std::nullopt},
      {"tex1_64x32_0123456789abcdef_arb.dds", std::nullopt},
      {"tex1_64x32_m_0123456789abcdef.dds", std::nullopt},
      {"tex1_64_0123456789abcdef_14.dds", std::nullopt},
      {"tex1_64x_0123456789abcdef_14.dds", std::nullopt},
      {"tex1_x32_0123456789abcdef_14.dds", std::nullopt},
      {"tex1_64x32x2_0123456789abcdef_14.dds", std::nullopt},
      {"tex1_+64x32_0123456789abcdef_14.dds", std::nullopt},
      {"tex1_4294967296x32_0123456789abcdef_14.dds", std::nullopt},
      {"tex1_64x32_0123456789abcdeg_14.dds", std::nullopt},
      {"tex1_64x32__14.dds", std::nullopt},
      {"tex1_64x32_0123456789abcdef_0x14.dds", std::nullopt},
      {"tex1_64x32_0123456789abcdef_4294967296.dds", std::nullopt},
      {"tex1_64x32_0123456789abcdef_$$_9.dds", std::nullopt},
      {"tex2_64x32_0123456789abcdef_14.dds", std::nullopt},
      {"tex1.dds", std::nullopt},
      {".dds", std::nullopt},
  };
  for (const NameCase& c : cases) {
    // Comparing the optionals covers both halves of the table: a refused name equals only nullopt,
    // an accepted one must match in every field of the key.
    EXPECT_EQ(parse_replacement_filename(c.name), c.key) << c.name;
  }
}

TEST(ReplacementName, DumpNamesParseBackToTheirKeys) {
  const RuntimeTextureKey direct{0xabc, 0, 64, 32, false, 14};
  const RuntimeTextureKey paletted{0x1, 0xfedcba9876543210ull, 16, 8, true, 9};
  // Hashes are padded to 16 lower-case digits, sizes and formats are not padded. The palette hash
  // is written only for a paletted key, so the 0 in the direct key leaves no trace and parsing has
  // to restore it.
  EXPECT_EQ(format_replacement_filename(direct), "tex1_64x32_0000000000000abc_14.dds");
  EXPECT_EQ(format_replacement_filename(paletted), "tex1_16x8_0000000000000001_fedcba9876543210_9.dds");
  EXPECT_EQ(parse_replacement_filename(format_replacement_filename(direct)), direct);
  EXPECT_EQ(parse_replacement_filename(format_replacement_filename(paletted)), paletted);
}

TEST(ReplacementName, SideFiles) {
  EXPECT_TRUE(is_mip_side_file_stem("tex1_64x32_0123456789abcdef_14_mip1"));
  // What stands before "_mip" need not be a replacement name, and the level may have leading
  // zeros. At least one digit has to follow, with nothing but digits up to the end of the stem.
  EXPECT_TRUE(is_mip_side_file_stem("x_mip012"));
  EXPECT_FALSE(is_mip_side_file_stem("tex1_64x32_0123456789abcdef_14_mip"));
  EXPECT_FALSE(is_mip_side_file_stem("tex1_64x32_0123456789abcdef_14"));
  EXPECT_FALSE(is_mip_side_file_stem("mip1"));
  EXPECT_FALSE(is_mip_side_file_stem("x_mipa1"));
  // The level goes between stem and extension; the folder and the case of the extension stay as
  // they are, so a main file ending in ".PNG" expects side files ending in ".PNG".
  EXPECT_EQ(mip_side_file_path("/r/sub/tex1_64x32_0123456789abcdef_14.PNG", 2),
            std::filesystem::path("/r/sub/tex1_64x32_0123456789abcdef_14_mip2.PNG"));
}
}  // namespace
}  // namespace tessera::gfx::texture_replacement
