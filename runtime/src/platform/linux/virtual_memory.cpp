// Linux virtual memory: mmap reservations, memfd backing stores, mprotect.
#include "platform/virtual_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {
// Reserves address space, creates a shared memory file and maps views of it, so the same bytes can
// be reached at several addresses. A typical order is ReserveFixed, CreateBackingStore, then
// MapViewAt inside the reservation, with Protect changing access later. MapAliasView gives a
// second, writable view of the whole store.
int ProtectionBits(Access access) {
  switch (access) {
    case Access::None: return PROT_NONE;
    case Access::Read: return PROT_READ;
    case Access::ReadWrite: return PROT_READ | PROT_WRITE;
  }
  return PROT_NONE;
}
}  // namespace

uintptr_t ReserveFixed(uintptr_t base, uint64_t byteCount, int* error) {
  // Takes addresses without access or committed memory, and never replaces a mapping already
  // there.
  void* placed = mmap(reinterpret_cast<void*>(base), byteCount, PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
  if (placed == MAP_FAILED) {
    *error = errno;
    return 0;
  }
  return reinterpret_cast<uintptr_t>(placed);
}

bool CreateBackingStore(uint64_t byteCount, BackingStore* store, int* error) {
  const int fd = memfd_create("brackenhold-guest-memory", MFD_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  // A new memfd is empty, and touching a mapping past its end raises SIGBUS, so it gets its size
  // before it is mapped.
  if (ftruncate(fd, static_cast<off_t>(byteCount)) != 0) {
    *error = errno;
    close(fd);
    return false;
  }
  store->handle = fd;
  store->byteCount = byteCount;
  return true;
}

uint8_t* MapAliasView(const BackingStore& store, int* error) {
  void* view = mmap(nullptr, store.byteCount, PROT_READ | PROT_WRITE, MAP_SHARED, store.handle, 0);
  if (view == MAP_FAILED) {
    *error = errno;
    return nullptr;
  }
  return static_cast<uint8_t*>(view);
}

bool MapViewAt(const BackingStore& store, uintptr_t at, uint64_t offset, uint64_t byteCount, int* error) {
  // MAP_FIXED replaces what is mapped at this range, including its protection, so the range must
  // belong to the caller. Address and offset must be multiples of the page size.
  void* view = mmap(reinterpret_cast<void*>(at), byteCount, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED,
                    store.handle, static_cast<off_t>(offset));
  if (view == MAP_FAILED) {
    *error = errno;
    return false;
  }
  return true;
}

void ZeroBackingStore(const BackingStore& store, uint8_t* aliasView) {
  // Punching the whole store out frees its pages; every view then reads zeros.
  if (fallocate(store.handle, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(store.byteCount)) ==
      0) {
    return;
  }
  // The fallback writes through the alias, so that view must cover the whole store and be
  // writable.
  std::memset(aliasView, 0, store.byteCount);
}

// start must lie on a page boundary, and the change covers whole pages. Other views of the same
// bytes keep their own access.
bool Protect(uintptr_t start, uint64_t byteCount, Access access, int* error) {
  if (mprotect(reinterpret_cast<void*>(start), byteCount, ProtectionBits(access)) != 0) {
    *error = errno;
    return false;
  }
  return true;
}
}  // namespace platform
