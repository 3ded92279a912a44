// Raw dumps of guest MEM1 and MEM2, in guest byte order, for the crash artifacts.
#include <fstream>

#include "diagnostics/cpu_state_dump.h"
#include "memory/main_ram.h"
#include "memory/memory_regions.h"

namespace SystemBridge {
namespace {
constexpr uint32_t kMem1Base = MainRam::kMem1.cached;
constexpr uint64_t kMem1Bytes = MainRam::kMem1.byteCount;
constexpr uint32_t kMem2Base = MainRam::kMem2.cached;
constexpr uint64_t kMem2Bytes = MainRam::kMem2.byteCount;
constexpr uint64_t kMem2ReducedBytes = kMem2Bytes / 2;

void WriteRange(std::ostream& out, const char* label, const std::filesystem::path& path, uint32_t guestBase,
                uint64_t byteCount) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (file) file.write(reinterpret_cast<const char*>(Memory::GetPointer(guestBase, byteCount)), byteCount);
  out << "[runtime] " << label << " snapshot written to " << path.string() << (file.fail() ? " (write failed)" : "")
      << std::endl;
}
}  // namespace

void WriteGuestMemorySnapshot(std::ostream& out, const std::filesystem::path& mem1Path) {
  if (Memory::Contains(kMem1Base, kMem1Bytes)) WriteRange(out, "MEM1", mem1Path, kMem1Base, kMem1Bytes);
  uint64_t mem2Bytes = 0;
  if (Memory::Contains(kMem2Base, kMem2Bytes)) {
    mem2Bytes = kMem2Bytes;
  } else if (Memory::Contains(kMem2Base, kMem2ReducedBytes)) {
    mem2Bytes = kMem2ReducedBytes;
  } else {
    return;
  }
  std::filesystem::path mem2Path = mem1Path;
  mem2Path += ".mem2";
  WriteRange(out, "MEM2", mem2Path, kMem2Base, mem2Bytes);
}
}  // namespace SystemBridge
