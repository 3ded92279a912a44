// Stand-ins until the AX interpreter and the mix worker arrive: a list mixes nothing and none is ever in flight.
#include "hle/audio/ax_state.h"

namespace AxDspHle {
void AXWii::ExecuteCommandList(AXCommandLayout, uint32_t) {}

void AXWii::JoinMix() {}
}  // namespace AxDspHle
