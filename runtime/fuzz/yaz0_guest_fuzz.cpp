// Fuzz target: the guest decodeSZS over streams in guest memory, against the buffer decoder on the same bytes.
// Streams the buffer decoder refuses are left out: the guest path stops the process on them by design.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fake_guest_memory.h"
#include "hle/egg/yaz0.h"

namespace {
constexpr uint32_t kHalf = FakeGuestMemory::kBytes / 2;
constexpr uint32_t kSource = FakeGuestMemory::kBase;
constexpr uint32_t kDestination = FakeGuestMemory::kBase + kHalf;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t* guest = FakeGuestMemory::Reset();
  FakeGuestMemory::Load(kSource, data, std::min<size_t>(size, kHalf));
  std::vector<uint8_t> expected(kHalf);
  const Yaz0::Result reference = Yaz0::DecodeBuffer({guest, kHalf}, expected);
  if (reference.status != Yaz0::Status::Ok) return 0;
  if (EGG_Decomp_decodeSZS_80218c2c(kSource, kDestination) != reference.size) __builtin_trap();
  const uint32_t decoded = reference.size < 0x80000000u ? reference.size : 0;
  if (std::memcmp(guest + kHalf, expected.data(), decoded) != 0) __builtin_trap();
  return 0;
}
