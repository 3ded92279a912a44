// The test binary's layers are connected as the runtime's are.
#include "cpu/static_init_order.h"
#include "startup/layer_connections.h"

namespace {
struct Connections {
  Connections() { ConnectRuntimeLayers(); }
};
__attribute__((init_priority(StaticInitOrder::kLayerConnections))) const Connections g_connections;
}  // namespace
