// FST publication into guest MEM2 and the optional host dump.
#include "hle/dvd/fst_publication.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "memory/memory.h"
#include "memory/memory_regions.h"

// Checks that the image fits its guest block, copies it there byte by byte, then stores the
// block's address and the image's length in two low-memory words. A refusal comes back as text
// before guest memory is touched, so a failed call changes nothing there. The dump writes the
// host-side bytes to a file and does not read guest memory.
std::optional<std::string> PublishFstImage(const std::vector<uint8_t>& image, size_t entryCount, uint32_t base,
                                           uint32_t capacity) {
  if (base == 0 || image.size() > capacity || !Memory::Contains(base, capacity)) {
    return fmt::format("The {}-byte runtime FST does not fit the {}-byte guest reservation at 0x{:x}.", image.size(),
                       capacity, base);
  }
  for (size_t i = 0; i < image.size(); ++i) Memory::Write8(base + static_cast<uint32_t>(i), image[i]);
  // The length word gets the image's own size, not the capacity of the block.
  Memory::Write32(kFstAddressWord, base);
  Memory::Write32(kFstLengthWord, static_cast<uint32_t>(image.size()));
  fmt::print(stderr, "[dvd] published {} FST entries ({} bytes) at 0x{:x} inside the boot-time MEM2 reservation\n",
             entryCount, image.size(), base);
  return std::nullopt;
}

void DumpPublishedFst(const std::vector<uint8_t>& image) {
  const char* target = std::getenv("QZR_DUMP_FST");
  if (target == nullptr) return;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(target, "wb"), &std::fclose);
  if (!file) return;
  // The last bytes reach the file only when it is closed.
  const bool written = std::fwrite(image.data(), 1, image.size(), file.get()) == image.size();
  // release() gives up the handle so that the unique_ptr cannot close it twice; fclose stands
  // first in the condition, so the file is closed even after a short write.
  if (std::fclose(file.release()) != 0 || !written) {
    fmt::print(stderr, "[dvd] WARNING: could not write the whole published FST to {}\n", target);
    return;
  }
  fmt::print(stderr, "[dvd] dumped published FST to {}\n", target);
}
