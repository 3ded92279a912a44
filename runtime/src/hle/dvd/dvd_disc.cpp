// The process's disc and the extent lookup.
#include "hle/dvd/dvd_disc.h"

#include <algorithm>

// Binary-searches the extents, which must stay sorted by start, for the last one starting at or
// before the position; a position past its end gives null.
const PublishedExtent* DvdDisc::ExtentAt(uint64_t position) const {
  auto it = std::upper_bound(publishedExtents.begin(), publishedExtents.end(), position,
                             [](uint64_t value, const PublishedExtent& extent) { return value < extent.start; });
  if (it == publishedExtents.begin()) return nullptr;
  --it;
  return position < it->end ? &*it : nullptr;
}

DvdDisc& ProcessDvdDisc() {
  static DvdDisc disc;
  return disc;
}
