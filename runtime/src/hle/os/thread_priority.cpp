// Stand-in until the mutex replacements arrive: no thread inherits, so the effective priority is the base one.
#include "hle/os/thread_priority.h"

#include "hle/os/os_records.h"

namespace OsHleInternal {
int32_t ComputeThreadEffectivePriority(uint32_t thread) {
  return GuestOs::SignedWord(thread + GuestOs::ThreadField::kBase);
}
void PropagateMutexOwnerPriority(uint32_t) {}
}  // namespace OsHleInternal
