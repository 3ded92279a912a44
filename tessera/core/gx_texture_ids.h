// The run-wide object id counters of texture and palette objects.
#pragma once

#include <cstdint>

namespace tessera::gx {
// Ids are 64 bits wide: a run never wraps them, so no two objects ever share one in the texture caches. Game
// thread only.
uint64_t next_tex_obj_id();
uint64_t next_tlut_obj_id();
// The next id of each counter; tests reach the ids past 32 bits with them.
void set_next_tex_obj_id_for_testing(uint64_t id);
void set_next_tlut_obj_id_for_testing(uint64_t id);
}  // namespace tessera::gx
