// Closing owned descriptors.
#include "platform/owned_descriptor.h"

#include <unistd.h>

namespace platform {
void OwnedDescriptor::Reset() {
  if (descriptor_ >= 0) close(descriptor_);
  descriptor_ = -1;
}
}  // namespace platform
