// How a change marked the GX state, for tests.
#pragma once

#include "tessera/gx/gx_state.h"

namespace tessera::testing {
// Runs `change` on a clean state flag: 0 nothing marked, 1 dirty only, 2 a new epoch.
template <typename Change>
int mark_of(Change&& change) {
  gx::GXState& state = gx::g_gxState;
  state.stateDirty = false;
  const uint32_t epoch = state.stateEpoch;
  change();
  if (state.stateEpoch != epoch) return 2;
  return state.stateDirty ? 1 : 0;
}
}  // namespace tessera::testing
