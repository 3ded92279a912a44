// The test binary's layers are connected as the runtime's are, the graphics layer's folders as its start connects
// them.
#include "cpu/static_init_order.h"
#include "startup/layer_connections.h"
#include "tessera/entry/connections.h"

namespace {
struct Connections {
  Connections() {
    ConnectRuntimeLayers();
    tessera::connect_layers();
  }
};
__attribute__((init_priority(StaticInitOrder::kLayerConnections))) const Connections g_connections;
}  // namespace
