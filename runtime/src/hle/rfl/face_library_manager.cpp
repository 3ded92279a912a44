// The busy word of the face library's manager.
#include "hle/rfl/face_library_manager.h"

#include "memory/access_violation.h"
#include "memory/memory.h"

namespace {
// Follows a fixed guest pointer to the manager object and reads one word from it, with both reads
// guarded so that a bad address answers 0 instead of throwing.
constexpr uint32_t kManagerPointer = 0x806F4D48;
constexpr uint32_t kBusyWordOffset = 0x1B20;
}  // namespace

uint32_t FaceLibraryBusyWord() {
  try {
    const uint32_t manager = MemoryInline::Read32(kManagerPointer);
    return manager != 0 ? MemoryInline::Read32(manager + kBusyWordOffset) : 0;
  } catch (const Memory::AccessViolation& error) {
    LogMemoryError("os", "RFLiIsWorking", error);
    return 0;
  }
}
