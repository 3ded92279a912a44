// The run-wide object id counters of texture and palette objects.
#pragma once

#include <cstdint>

namespace tessera::gx {
// Fatal when the counter wrapped ("texObj ID overflow", "tlutObj ID overflow"). Game thread only.
uint32_t next_tex_obj_id();
uint32_t next_tlut_obj_id();
}  // namespace tessera::gx
