// Texture replacement without a device: the index line, dumps of unmatched textures and failed loads.
#include <xxhash.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstring>

#include "replacement_support.h"
#include "tessera/decoding/gx_texture_format.h"
#include "tessera/fifo/fifo.h"
#include "tessera/gx/gx_init.h"
#include "tessera/replacement/replacement_tlut.h"
#include "tessera/textures/GXTexture.h"

namespace tessera::gfx::texture_replacement {
namespace {
namespace fs = std::filesystem;
using testing::Ramp;
using testing::ReplacementFolders;

// Calls find_replacement on hand-built texture objects and judges it from outside: by its result,
// the dump files it leaves and the module's log lines. A ReplacementFolders has to exist before
// initialize(), since its constructor points the config at a temporary folder and its destructor
// shuts the module down and restores the config. Files that are to be found are written before
// initialize(), which indexes them. Tests rebuild the expected file names from the size, the XXH64
// (seed 0) of the texel bytes and the format number. DdsTexels cuts the headers off a dump so that
// its pixels can be compared byte for byte.
std::vector<uint8_t> DdsTexels(const fs::path& path) {
  const std::string file = test_support::ReadFile(path);
  // The magic and header take 128 bytes; a shorter file gives no texels, which also keeps begin()
  // + 128 inside the string.
  if (file.size() < 128) return {};
  return std::vector<uint8_t>(file.begin() + 128, file.end());
}

TEST(TextureReplacement, IndexesTheFolderAtStartAndMakesBothFolders) {
  ReplacementFolders folders;
  // The files hold just "x", so the count below has to come from their names and not from decoding
  // them.
  test_support::WriteFile(folders.replacements() / "tex1_8x4_1_1.dds", "x");
  test_support::WriteFile(folders.replacements() / "sub" / "tex1_8x4_2_1.png", "x");
  test_support::WriteFile(folders.replacements() / "tex1_8x4_2_1_mip1.png", "x");
  initialize();
  // Three files count as two: the subfolder is searched as well, while the _mip1 file is a level
  // of tex1_8x4_2_1 and no replacement of its own.
  EXPECT_EQ(folders.TakeMessages(), std::vector<std::string>{"Indexed 2 texture replacements"});
  EXPECT_TRUE(fs::is_directory(folders.dumps()));
}

TEST(TextureReplacement, NothingHappensWithReplacementOff) {
  ReplacementFolders folders;
  // The ReplacementFolders constructor turned this on, so it is turned off after that and before
  // initialize().
  g_config.replaceTextures = false;
  initialize();
  EXPECT_TRUE(folders.TakeMessages().empty());
  EXPECT_FALSE(fs::exists(folders.replacements()));
  EXPECT_FALSE(find_replacement(folders.Object(8, 4, 1, Ramp(32))));
  EXPECT_FALSE(fs::exists(folders.dumps()));
}

TEST(TextureReplacement, AMissingTextureIsDumpedOnceAsRgba8) {
  ReplacementFolders folders;
  initialize();
  // 8 x 4 I8 is one tile in row order; each texel v becomes (v, v, v, v).
  const std::vector<uint8_t> texels = Ramp(32);
  const GXTexObj_ object = folders.Object(8, 4, 1, texels);
  EXPECT_FALSE(find_replacement(object));
  // The name is made of the size, the hash as 16 hex digits with leading zeros, and the format
  // number, here 1.
  const fs::path dump = folders.dumps() / fmt::format("tex1_8x4_{:016x}_1.dds", XXH64(texels.data(), 32, 0));
  std::vector<uint8_t> expected;
  // Widens 32 bytes to 128: the texel 5, for example, becomes 5, 5, 5, 5.
  for (const uint8_t v : texels) expected.insert(expected.end(), {v, v, v, v});
  EXPECT_EQ(DdsTexels(dump), expected);

  // With the file gone, a second dump of the same key would show as a new file.
  fs::remove(dump);
  EXPECT_FALSE(find_replacement(object));
  EXPECT_FALSE(fs::exists(dump)) << "a key is dumped only the first time it is missed";
  EXPECT_EQ(folders.TakeMessages(), std::vector<std::string>{"Indexed 0 texture replacements"});
}

TEST(TextureReplacement, TheRecordOfMissedTexturesStartsAgainPast65536Keys) {
  ReplacementFolders folders;
  initialize();
  std::vector<uint8_t> texels = Ramp(32);
  // The buffer is registered directly instead of through Guest(), which would keep a copy of its
  // own: the test has to change the bytes behind one object.
  gx::register_host_range(texels.data(), texels.size());
  GXTexObj_ object = folders.Object(8, 4, 1, {});
  object.data = texels.data();
  // Keeps the original bytes, because the loop overwrites the first four.
  const std::vector<uint8_t> first = texels;
  const fs::path dump = folders.dumps() / fmt::format("tex1_8x4_{:016x}_1.dds", XXH64(first.data(), 32, 0));
  EXPECT_FALSE(find_replacement(object));
  ASSERT_TRUE(fs::exists(dump));
  fs::remove(dump);
  // As many other textures missed, without dumping them.
  g_config.dumpTextures = false;
  // Each i gives other texels and so another key. None repeats the first: the ramp starts 0, 1, 2,
  // 3, which read as a little-endian number is 50,462,976, far above 65,536. With the first key
  // that makes 65,537 misses, one past the limit.
  for (uint32_t i = 1; i <= 65536; ++i) {
    std::memcpy(texels.data(), &i, sizeof(i));
    EXPECT_FALSE(find_replacement(object));
  }
  g_config.dumpTextures = true;
  // Both vectors hold 32 bytes, so the assignment reuses the buffer and object.data stays valid.
  texels = first;
  EXPECT_FALSE(find_replacement(object));
  EXPECT_TRUE(fs::exists(dump)) << "the first key left the record and is missed anew";
}

TEST(TextureReplacement, PalettedTexturesAreDumpedOnlyWithTheirPalette) {
  ReplacementFolders folders;
  initialize();
  // 8 x 4 C8 of indices 0 and 1; RGB5A3 0xFFFF is opaque white, 0x0000 transparent black.
  std::vector<uint8_t> indices(32);
  for (size_t i = 0; i < 32; ++i) indices[i] = i % 2;
  const GXTexObj_ object = folders.Object(8, 4, 9, indices, 4);
  // This miss must not enter the record of dumped keys, or the lookup after the palette is loaded
  // would write nothing.
  EXPECT_FALSE(find_replacement(object));
  EXPECT_TRUE(fs::is_empty(folders.dumps())) << "no palette in slot 4";

  const uint8_t* palette = folders.Guest({0xFF, 0xFF, 0x00, 0x00});
  GXTlutObj tlut{};
  // Two entries of 2 bytes each, which is why the palette hash below covers 4 bytes.
  register_tlut(&tlut, palette, GX_TL_RGB5A3, 2);
  load_tlut(&tlut, 4);
  EXPECT_FALSE(find_replacement(object));
  // A paletted name carries two hashes, first the indices and then the palette, so one image under
  // two palettes gets two names.
  const fs::path dump = folders.dumps() / fmt::format("tex1_8x4_{:016x}_{:016x}_9.dds", XXH64(indices.data(), 32, 0),
                                                      XXH64(palette, 4, 0));
  std::vector<uint8_t> expected;
  for (size_t i = 0; i < 32; ++i) {
    // Even texels use entry 0, opaque white, and become four bytes of 255; odd ones use entry 1
    // and become four zeros.
    const uint8_t v = i % 2 ? 0 : 255;
    expected.insert(expected.end(), {v, v, v, v});
  }
  EXPECT_EQ(DdsTexels(dump), expected);
}

TEST(TextureReplacement, TheGxPaletteCallsKeepTheRecords) {
  ReplacementFolders folders;
  GXInit(nullptr, 0);
  const uint8_t* palette = folders.Guest({1, 2, 3, 4, 5, 6, 7, 8});
  GXTlutObj tlut{};
  GXInitTlutObj(&tlut, palette, GX_TL_RGB565, 4);
  GXLoadTlut(&tlut, 3);
  gx::fifo::init();
  // Read after fifo::init(), so the record made by GXLoadTlut has to outlast that call.
  const TlutMetadata* loaded = get_loaded_tlut(3);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->format, GX_TL_RGB565);
  EXPECT_EQ(loaded->entryCount, 4u);
  // Four RGB565 entries of 2 bytes make up all 8 bytes, kept in guest order.
  EXPECT_EQ(loaded->bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(TextureReplacement, HostRgbaTexturesAndDumpsOffAreNotDumped) {
  ReplacementFolders folders;
  initialize();
  // 2 x 2 texels of 4 bytes need the 16 bytes of the ramp.
  EXPECT_FALSE(find_replacement(folders.Object(2, 2, 70, Ramp(16))));
  g_config.dumpTextures = false;
  EXPECT_FALSE(find_replacement(folders.Object(8, 4, 1, Ramp(32))));
  EXPECT_TRUE(fs::is_empty(folders.dumps()));
}

TEST(TextureReplacement, AFileThatFailsToLoadIsReportedOnceAndNeverRetried) {
  ReplacementFolders folders;
  const std::vector<uint8_t> texels = Ramp(32);
  const fs::path damaged = folders.replacements() / fmt::format("tex1_8x4_{:016x}_1.png", XXH64(texels.data(), 32, 0));
  // The PNG signature is whole but no valid chunk follows, so the file is indexed by its name and
  // fails when it is read.
  test_support::WriteFile(damaged, "\x89PNG\r\n\x1a\n truncated");
  initialize();
  // Drops the index line, so that the next comparison sees just what the lookup logs.
  folders.TakeMessages();
  const GXTexObj_ object = folders.Object(8, 4, 1, texels);
  EXPECT_FALSE(find_replacement(object));
  EXPECT_EQ(folders.TakeMessages(),
            std::vector<std::string>{"texture_replacement: failed to load texture " + damaged.string()});
  EXPECT_FALSE(find_replacement(object));
  EXPECT_TRUE(folders.TakeMessages().empty());
  EXPECT_TRUE(testing::CapturedLines().empty()) << "the file is not read again";
  EXPECT_TRUE(fs::is_empty(folders.dumps())) << "a texture with a replacement is not dumped";
}

TEST(TextureReplacement, Bc7NeedsTheDeviceToSupportIt) {
  ReplacementFolders folders;
  // Set after the constructor has saved the device's value, which the destructor puts back.
  webgpu::g_bcTexturesSupported = false;
  const std::vector<uint8_t> texels = Ramp(32);
  // The $ stands in the place of the hash and matches whatever the texels are.
  const fs::path file = folders.replacements() / "tex1_8x4_$_1.dds";
  // A DX10 header for 4 x 4 BC7: one block of 16 bytes.
  std::string dds(148 + 16, '\0');
  const auto put = [&dds](size_t at, uint32_t v) { std::memcpy(dds.data() + at, &v, 4); };
  put(0, 0x20534444);
  put(4, 124);
  put(12, 4);
  put(16, 4);
  put(76, 32);
  put(80, 0x4);
  put(84, 0x30315844);  // "DX10"
  put(128, 98);
  put(132, 3);
  put(140, 1);
  test_support::WriteFile(file, dds);
  initialize();
  folders.TakeMessages();
  EXPECT_FALSE(find_replacement(folders.Object(8, 4, 1, texels)));
  EXPECT_EQ(folders.TakeMessages(),
            std::vector<std::string>{fmt::format("texture_replacement: failed to load texture {} due to unsupported "
                                                 "format: {}",
                                                 file.string(), static_cast<uint32_t>(WGPUTextureFormat_BC7RGBAUnorm))});
}
TEST(TextureReplacement, AFolderThatCannotBeMadeIsSaidInOneLine) {
  // Each row sets up an obstacle before initialize() and names the folder the message must blame.
  // The lambdas capture nothing, so they convert to plain function pointers.
  struct Case {
    const char* name;
    void (*arrange)(const ReplacementFolders&);
    fs::path (*folder)(const ReplacementFolders&);
  };
  const Case cases[] = {
      {"texture_dumps is a file",
       [](const ReplacementFolders& f) { test_support::WriteFile(f.dumps(), "not a folder"); },
       [](const ReplacementFolders& f) { return f.dumps(); }},
      {"texture_replacements is a dangling link",
       [](const ReplacementFolders& f) { fs::create_directory_symlink(f.replacements() / "gone", f.replacements()); },
       [](const ReplacementFolders& f) { return f.replacements(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each row keeps one obstacle from affecting the next.
    ReplacementFolders folders;
    c.arrange(folders);
    initialize();
    const std::vector<std::string> messages = folders.TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    // The text in the brackets is the system's reason, which varies by platform, so only what
    // stands before and after it is compared.
    EXPECT_TRUE(messages[0].starts_with("texture_replacement: cannot make the folder " + c.folder(folders).string() +
                                        " ("))
        << messages[0];
    EXPECT_TRUE(messages[0].ends_with("); texture replacement is off")) << messages[0];
  }
}

TEST(TextureReplacement, ADumpReplacesALinkAtItsNameAndLeavesWhereItLedAlone) {
  ReplacementFolders folders;
  initialize();
  const std::vector<uint8_t> texels = Ramp(32);
  const fs::path dump = folders.dumps() / fmt::format("tex1_8x4_{:016x}_1.dds", XXH64(texels.data(), 32, 0));
  // The path goes up through the replacements folder, which initialize() has made by now, and ends
  // beside it in the temporary folder.
  const fs::path outside = folders.replacements() / ".." / "outside.txt";
  test_support::WriteFile(outside, "the user's own file");
  fs::create_symlink(outside, dump);
  EXPECT_FALSE(find_replacement(folders.Object(8, 4, 1, texels)));
  EXPECT_EQ(test_support::ReadFile(outside), "the user's own file");
  EXPECT_FALSE(fs::is_symlink(dump));
  // 8 x 4 texels of 4 bytes: the whole dump is in the new regular file.
  EXPECT_EQ(DdsTexels(dump).size(), 8u * 4 * 4);
}

TEST(TextureReplacement, AFifoAtADumpsNameIsLeftAndGetsNoBytes) {
  ReplacementFolders folders;
  initialize();
  const std::vector<uint8_t> texels = Ramp(32);
  const fs::path dump = folders.dumps() / fmt::format("tex1_8x4_{:016x}_1.dds", XXH64(texels.data(), 32, 0));
  ASSERT_EQ(mkfifo(dump.c_str(), 0600), 0);
  // A reader holds the FIFO open, so that a writer that opened it would not block but leave its bytes here.
  const int reader = open(dump.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(find_replacement(folders.Object(8, 4, 1, texels)));
  char byte = 0;
  // A non-blocking read gives 0 when no writer has the FIFO open and -1 when one has but wrote
  // nothing; a positive count means that bytes arrived.
  EXPECT_LE(read(reader, &byte, 1), 0) << "the dump's bytes went into the FIFO";
  close(reader);
  EXPECT_EQ(fs::symlink_status(dump).type(), fs::file_type::fifo);
}

}  // namespace
}  // namespace tessera::gfx::texture_replacement
