// Fuzz target: the display-list walker's scan and flatten passes over lists placed in guest memory, so that the
// nested calls they contain reach other parts of the same input (or unmapped addresses). The first bytes choose
// the vertex descriptor and formats the draws are sized with.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fake_guest_memory.h"
#include "hle/gx/gx_display_list_walk.h"
#include "hle/gx/hle_gx_state.h"

namespace {
constexpr size_t kLayoutBytes = 8;

void ChooseLayout(const uint8_t* layout) {
  using namespace GxBridge;
  g_hleGxState = {};
  for (uint32_t a = 0; a < kAttrCount; ++a) g_hleGxState.vtxDesc[a] = (layout[a % kLayoutBytes] >> (a % 4 * 2)) & 3;
  for (uint32_t fmt = 0; fmt < 8; ++fmt) {
    for (uint32_t a = 0; a < kAttrCount; ++a) {
      const uint8_t bits = layout[(fmt + a) % kLayoutBytes];
      g_hleGxState.vtxAttrFmt[fmt][a] = {bits & 3u, (bits >> 2) & 7u, static_cast<uint8_t>(bits >> 5)};
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace GxBridge;
  if (size < kLayoutBytes || size - kLayoutBytes > FakeGuestMemory::kBytes) return 0;
  ChooseLayout(data);
  FakeGuestMemory::Reset();
  const auto listSize = static_cast<uint32_t>(size - kLayoutBytes);
  FakeGuestMemory::Load(FakeGuestMemory::kBase, data + kLayoutBytes, listSize);
  // An exact-size copy, so that a read past the list's end is a read past the allocation.
  const std::vector<uint8_t> list(data + kLayoutBytes, data + size);

  DlScanResult result;
  std::vector<DlCpWrite> cpWrites;
  DlNestBudget budget;
  DlIndexScanVisitor scan(&result, &cpWrites, &budget);
  const bool scanned = WalkDisplayList(list.data(), listSize, scan, 0);
  for (uint32_t a = 0; a < kAttrCount; ++a) {
    if (result.indexUsed[a] && result.maxIndex[a] > 0xFFFF) __builtin_trap();
  }

  ChooseLayout(data);
  std::vector<uint8_t> flattened;
  bool identity = true;
  DlFlattenVisitor flatten{&flattened, result.hasArrayWrites, &identity, {}};
  const bool flat = WalkDisplayList(list.data(), listSize, flatten, 0);
  // Without nested lists the flatten pass only copies or drops commands of the list itself.
  if (scanned && flat && !result.hasNestedCall && flattened.size() > listSize) __builtin_trap();
  if (flat && identity && flattened != list) __builtin_trap();
  return 0;
}
