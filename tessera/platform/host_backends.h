// Which graphics backends this host OS can have at all.
#pragma once

#include <cstdint>

namespace tessera::platform {
// `backend` is a TesseraBackend value. False for backends the OS has no driver model for (D3D on Linux), so
// start-up never attempts them.
bool host_offers_backend(int32_t backend);
}  // namespace tessera::platform
