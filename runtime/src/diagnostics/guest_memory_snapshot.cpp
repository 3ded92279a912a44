// Raw dumps of guest MEM1 and MEM2, in guest byte order, for the crash artifacts.
#include <fmt/format.h>

#include <fstream>

#include "config/config_paths.h"
#include "diagnostics/cpu_state_dump.h"
#include "memory/main_ram.h"
#include "memory/memory_regions.h"
#include "platform/free_space.h"

namespace SystemBridge {
namespace {
constexpr uint32_t kMem1Base = MainRam::kMem1.cached;
constexpr uint64_t kMem1Bytes = MainRam::kMem1.byteCount;
constexpr uint32_t kMem2Base = MainRam::kMem2.cached;
constexpr uint64_t kMem2Bytes = MainRam::kMem2.byteCount;
constexpr uint64_t kMem2ReducedBytes = kMem2Bytes / 2;

// A dump that could not be written whole is removed: a cut-off picture of memory only misleads.
void WriteRange(std::ostream& out, const char* label, const std::filesystem::path& path, uint32_t guestBase,
                uint64_t byteCount) {
  bool written = false;
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) file.write(reinterpret_cast<const char*>(Memory::GetPointer(guestBase, byteCount)), byteCount);
    file.close();
    written = !file.fail();
  }
  if (!written) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  out << "[runtime] " << label << " snapshot written to " << path.string() << (written ? "" : " (write failed)")
      << std::endl;
}

// The bytes of MEM2 to dump: all of it, or the reduced layout's half; 0 when neither is mapped.
uint64_t Mem2DumpBytes() {
  if (Memory::Contains(kMem2Base, kMem2Bytes)) return kMem2Bytes;
  if (Memory::Contains(kMem2Base, kMem2ReducedBytes)) return kMem2ReducedBytes;
  return 0;
}

// Whether the folder has room for the dumps; when it has not, one line says so and none is written. When the room
// cannot be told, the writes find out.
bool HasRoomFor(std::ostream& out, const std::filesystem::path& folder, uint64_t byteCount) {
  uint64_t available = 0;
  int error = 0;
  if (!platform::AvailableBytes(folder, &available, &error) || available >= byteCount) return true;
  out << fmt::format("[runtime] MEM1 and MEM2 snapshots not written: they need {} bytes, {} has {} free",
                     byteCount, RuntimeConfigFile::PathToUtf8(folder), available)
      << std::endl;
  return false;
}
}  // namespace

void WriteGuestMemorySnapshot(std::ostream& out, const std::filesystem::path& mem1Path) {
  const bool mem1 = Memory::Contains(kMem1Base, kMem1Bytes);
  const uint64_t mem2Bytes = Mem2DumpBytes();
  const std::filesystem::path folder = mem1Path.has_parent_path() ? mem1Path.parent_path() : ".";
  if ((mem1 || mem2Bytes != 0) && !HasRoomFor(out, folder, (mem1 ? kMem1Bytes : 0) + mem2Bytes)) return;
  if (mem1) WriteRange(out, "MEM1", mem1Path, kMem1Base, kMem1Bytes);
  if (mem2Bytes == 0) return;
  std::filesystem::path mem2Path = mem1Path;
  mem2Path += ".mem2";
  WriteRange(out, "MEM2", mem2Path, kMem2Base, mem2Bytes);
}
}  // namespace SystemBridge
