// The PNG reader. libpng reports errors by longjmp, so everything with a destructor lives outside the function
// that arms the jump.
#include "tessera/replacement/png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include "tessera/core/logging.h"
#include "tessera/replacement/dds_file.h"

namespace tessera::gfx::png {
namespace {
// Reads a PNG through libpng, either up to its header or to the end as RGBA8 pixels. Both public
// functions own a ReadState and pass it to ReadPng, which opens the file, creates the libpng
// structs and calls Decode, where the jump target is armed. Results and partly built buffers stay
// in ReadState, so they are released normally when a libpng error cuts Decode short.
constexpr Module Log{"tessera::gfx::png"};
// The decoded image is at most this large, as for DDS files.
constexpr uint64_t kMaxImageBytes = uint64_t{dds::kMaxImageSide} * dds::kMaxImageSide * 4;
// No single ancillary chunk may need more than this.
constexpr png_alloc_size_t kMaxChunkBytes = 16u << 20;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Lives in the caller's frame, above the one libpng jumps back to, so its destructor runs on
// success and failure alike.
struct ReadState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ByteBuffer pixels;
  std::vector<png_bytep> rows;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  bool haveHeader = false;

  // Also runs when creation failed halfway; libpng accepts a null png pointer here, and `info` is
  // passed only if it was made.
  ~ReadState() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

void readPngData(png_structp png, png_bytep out, png_size_t length) {
  auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
  // A short read, end of file included, must not return to libpng as if the buffer were full;
  // png_error leaves through the jump instead.
  if (std::fread(out, 1, length, file) != length || std::ferror(file) != 0) png_error(png, "file read failed!");
}

enum class Stop { AfterHeader, AfterImage };

// Only plain data in this frame: a libpng error jumps back to the setjmp here.
bool Decode(ReadState& state, std::FILE* file, Stop stop) {
  // Returns 0 when armed and non-zero when an error jumps back. It has to precede the calls below,
  // which may report errors that way.
  if (setjmp(png_jmpbuf(state.png)) != 0) return false;
  png_set_user_limits(state.png, dds::kMaxImageSide, dds::kMaxImageSide);
  png_set_chunk_malloc_max(state.png, kMaxChunkBytes);
  png_set_read_fn(state.png, file, readPngData);
  png_read_info(state.png, state.info);
  int bitDepth = 0;
  int colorType = 0;
  int interlace = 0;
  int compression = 0;
  int filter = 0;
  if (png_get_IHDR(state.png, state.info, &state.width, &state.height, &bitDepth, &colorType, &interlace,
                   &compression, &filter) == 0) {
    // Leaves haveHeader false, which ReadPng turns into its own error line.
    return true;
  }
  state.haveHeader = true;
  if (stop == Stop::AfterHeader) return true;
  // These requests lead to four 8-bit channels: grey becomes RGB, palettes and low bit depths are
  // expanded, 16-bit samples are cut to 8. The opaque filler serves images without alpha; where a
  // transparency chunk is expanded to alpha, libpng adds no filler.
  png_set_gray_to_rgb(state.png);
  if ((colorType & PNG_COLOR_MASK_ALPHA) == 0) png_set_filler(state.png, 0xFF, PNG_FILLER_AFTER);
  png_set_expand(state.png);
  png_set_strip_16(state.png);
  png_set_interlace_handling(state.png);
  // Makes png_get_rowbytes report the transformed row instead of the stored one.
  png_read_update_info(state.png, state.info);
  const uint64_t rowBytes = png_get_rowbytes(state.png, state.info);
  // Guards the buffer about to be allocated: a 5-pixel row must be 20 bytes, or libpng would write
  // rows of another length than planned.
  if (rowBytes != uint64_t{state.width} * 4 || rowBytes * state.height > kMaxImageBytes) {
    png_error(state.png, "unexpected decoded image size");
  }
  // Sized in full before the row pointers are taken, since later growth could move the data.
  state.pixels.append_zeros(rowBytes * state.height);
  state.rows.resize(state.height);
  for (png_uint_32 y = 0; y < state.height; ++y) state.rows[y] = state.pixels.data + y * rowBytes;
  png_read_image(state.png, state.rows.data());
  // Reads the chunks after the image too, so an error there fails the whole load.
  png_read_end(state.png, nullptr);
  return true;
}

// The file read as far as `stop`; false after an error line.
bool ReadPng(const std::filesystem::path& path, ReadState& state, Stop stop) {
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    Log.error("failed to open file: {}", path.string());
    return false;
  }
  state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (state.png == nullptr) {
    Log.error("png_create_read_struct failed");
    return false;
  }
  state.info = png_create_info_struct(state.png);
  if (state.info == nullptr) {
    Log.error("png_create_info_struct failed");
    return false;
  }
  if (!Decode(state, file.get(), stop)) {
    Log.error("libpng encountered an error");
    return false;
  }
  if (!state.haveHeader) {
    Log.error("libpng unable to read IHDR");
    return false;
  }
  return true;
}
}  // namespace

std::optional<ConvertedTexture> load_png_file(const std::filesystem::path& path) {
  ReadState state;
  if (!ReadPng(path, state, Stop::AfterImage)) return std::nullopt;
  ConvertedTexture texture;
  texture.format = WGPUTextureFormat_RGBA8Unorm;
  texture.width = state.width;
  texture.height = state.height;
  texture.mipCount = 1;
  texture.data = std::move(state.pixels);
  return texture;
}

std::optional<ImageHeader> read_png_header(const std::filesystem::path& path) {
  ReadState state;
  if (!ReadPng(path, state, Stop::AfterHeader)) return std::nullopt;
  return ImageHeader{WGPUTextureFormat_RGBA8Unorm, state.width, state.height};
}
}  // namespace tessera::gfx::png
