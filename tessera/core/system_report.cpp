// The machine report at start-up: processor, memory, architecture, operating system, adapter.
#include "tessera/core/system_report.h"

#include "tessera/core/logging.h"
#include "tessera/platform/system_info.h"

namespace tessera {
namespace {
// Logs the host machine's properties at start-up. Each platform query returns an optional, so a
// failed one costs an error line or a fallback value and the lines after it are still written.
constexpr Module Log{"tessera::system_info"};
}

void log_system_information() {
  const auto processor = platform::processor_name();
  if (!processor) Log.error("Unable to read the processor name");
  Log.info("CPU model: {}", processor.value_or("Unknown"));

  if (const auto memory = platform::total_memory_bytes()) {
    // The shift divides by 1,048,576 and drops the remainder: 8,589,934,592 bytes are logged as
    // 8192 MiB.
    Log.info("Memory: {} MiB", *memory >> 20);
  } else {
    Log.error("sysinfo failed");
  }
  Log.info("Architecture: {}", platform::architecture().value_or("x86_64"));

  const auto os = platform::os_version();
  if (!os) Log.error("uname failed");
  Log.info("OS: {}", os.value_or("Unknown"));
}

void log_detected_gpu(std::string_view description) { Log.info("Detected GPU: {}", description); }
}  // namespace tessera
