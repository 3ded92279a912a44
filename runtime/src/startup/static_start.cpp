// The executable's static initialisation: writes past the file-size limit made errors before any file is written
// (the configuration's first reader may write Config.toml), the layers connected before anything guest is
// registered, then the runtime's native replacements after the generated units and profile, then the hang
// watchdog when asked for.
#include "cpu/static_init_order.h"
#include "diagnostics/hang_watchdog.h"
#include "platform/file_size_limit.h"
#include "startup/layer_connections.h"
#include "startup/native_registrations.h"

namespace {
struct FileSizeLimitErrors {
  FileSizeLimitErrors() { platform::ReportFileSizeLimitAsWriteErrors(); }
};
__attribute__((init_priority(StaticInitOrder::kProcessSignals))) const FileSizeLimitErrors g_fileSizeLimitErrors;

struct LayerConnections {
  LayerConnections() { ConnectRuntimeLayers(); }
};
__attribute__((init_priority(StaticInitOrder::kLayerConnections))) const LayerConnections g_layerConnections;

struct NativeReplacements {
  NativeReplacements() {
    RegisterNativeReplacements();
    HangWatchdog::StartFromEnvironment();
  }
};
__attribute__((init_priority(StaticInitOrder::kRuntimeRegistration))) const NativeReplacements g_nativeReplacements;
}  // namespace
