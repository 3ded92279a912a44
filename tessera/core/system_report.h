// The start-up report of the machine in the layer's log.
#pragma once

#include <string_view>

namespace tessera {
// Processor, memory, architecture and operating system; never fails.
void log_system_information();
// One "Detected GPU" line for an adapter WebGPU reported.
void log_detected_gpu(std::string_view description);
}  // namespace tessera
