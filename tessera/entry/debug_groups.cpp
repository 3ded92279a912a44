// The host's debug-group entry points; render passes record no annotations.
#include "tessera/core/tessera.h"

void tessera_push_debug_group(const char*) {}
void tessera_pop_debug_group() {}
