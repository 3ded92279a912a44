// The test binary's folders are connected as tessera_initialize connects them, also for tests that never start
// the renderer.
#include "tessera/entry/connections.h"

namespace {
struct Connections {
  Connections() { tessera::connect_layers(); }
};
const Connections g_connections;
}  // namespace
