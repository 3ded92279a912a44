// Writes small PNG files with libpng for the image-reader tests.
#pragma once

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace tessera::testing {
// The caller keeps the fields consistent: rows holds height rows of equal length with no filter
// bytes, and palette is filled for palette images.
struct PngImage {
  uint32_t width;
  uint32_t height;
  int colorType;  // PNG_COLOR_TYPE_*
  int bitDepth;
  std::vector<uint8_t> rows;  // packed rows as PNG stores them, big-endian samples
  std::vector<png_color> palette = {};
  std::vector<uint8_t> paletteAlpha = {};  // a tRNS chunk when not empty
};

// Creates the file's folders on the way.
inline void WritePng(const std::filesystem::path& path, const PngImage& image) {
  std::filesystem::create_directories(path.parent_path());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot create " + path.string());
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error handler given, libpng reports a failure by jumping back to here, so this must
  // stand before the first write. The jump skips destructors: do not create objects that own
  // anything between here and the end of the writing.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    throw std::runtime_error("libpng failed writing " + path.string());
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, image.width, image.height, image.bitDepth, image.colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The palette has to be set before its alpha values, and both before png_write_info, which
  // writes these chunks ahead of the pixels.
  if (!image.palette.empty()) png_set_PLTE(png, info, image.palette.data(), static_cast<int>(image.palette.size()));
  if (!image.paletteAlpha.empty()) {
    png_set_tRNS(png, info, image.paletteAlpha.data(), static_cast<int>(image.paletteAlpha.size()), nullptr);
  }
  png_write_info(png, info);
  // The row length is derived from the data, so it suits every bit depth: 12 bytes for 2 rows give
  // 6 each. The height must not be zero.
  const size_t rowBytes = image.rows.size() / image.height;
  for (uint32_t y = 0; y < image.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(image.rows.data() + y * rowBytes));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}
}  // namespace tessera::testing
