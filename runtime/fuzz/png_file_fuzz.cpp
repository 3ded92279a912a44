// Fuzz target: PNG files of any content, read through a file as the replacement loader reads them.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tessera/core/config.h"
#include "tessera/replacement/dds_file.h"
#include "tessera/replacement/png_file.h"

namespace {
void check(bool condition) {
  if (!condition) __builtin_trap();
}

// One in-memory file per process, opened by the loader through its descriptor's path.
struct ScratchFile {
  int fd = ::memfd_create("png_file_fuzz", 0);
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  ~ScratchFile() { ::close(fd); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ScratchFile scratch;
#if BRACKENHOLD_BOUNDED_FUZZ
  // libpng's own warnings and errors go to standard error; so many of them say nothing here. (libFuzzer's
  // -close_fd_mask=2 does the same and keeps its reports.)
  static std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
  (void)quiet;
#endif
  tessera::g_config.minimumLogLevel = LOG_FATAL;
  check(scratch.fd >= 0 && ::ftruncate(scratch.fd, 0) == 0);
  check(::pwrite(scratch.fd, data, size, 0) == static_cast<ssize_t>(size));
  const auto texture = tessera::gfx::png::load_png_file(scratch.path);
  if (!texture) return 0;
  check(texture->format == WGPUTextureFormat_RGBA8Unorm && texture->mipCount == 1);
  check(texture->width <= tessera::gfx::dds::kMaxImageSide && texture->height <= tessera::gfx::dds::kMaxImageSide);
  check(texture->data.length == uint64_t{texture->width} * texture->height * 4);
  return 0;
}
