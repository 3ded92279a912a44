// Handing out the numbers of a descriptor family.
#include "hle/nand/ios_descriptor_ranges.h"

#include <stdexcept>
#include <string>

// Walks a family's ranges in order and enters the next one only when a number is asked for past
// the current end. For NAND files, 1999 leaves next_ at 2000, and the following call gives
// 0x40000000. After 0x7FFFFFFF the 64-bit next_ steps on without overflow, and the call after that
// gives nothing.
std::optional<int32_t> IosDescriptorCounter::Take() {
  if (range_ < ranges_.size() && next_ > ranges_[range_].last && ++range_ < ranges_.size()) {
    next_ = ranges_[range_].first;
  }
  if (range_ == ranges_.size()) return std::nullopt;
  return static_cast<int32_t>(next_++);
}

// Sets range and number together, so Take goes on correctly from there; a number outside the
// ranges throws and leaves the counter unchanged.
void IosDescriptorCounter::SetNext(int32_t next) {
  for (size_t i = 0; i < ranges_.size(); ++i) {
    if (next >= ranges_[i].first && next <= ranges_[i].last) {
      range_ = i;
      next_ = next;
      return;
    }
  }
  throw std::invalid_argument("descriptor " + std::to_string(next) + " lies outside its family's ranges");
}
