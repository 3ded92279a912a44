// Linux has Vulkan, OpenGL and the null backend; no Direct3D, no Metal.
#include "tessera/platform/host_backends.h"

namespace tessera::platform {
bool host_offers_backend(int32_t backend) {
  // The values of TESSERA_BACKEND_VULKAN, _OPENGL, _OPENGLES and _NULL.
  return backend == 4 || backend == 5 || backend == 6 || backend == 8;
}
}  // namespace tessera::platform
