// Stand-in until the netplay subsystem lands: refuses what it cannot do, so no recording is silently lost.
#include "hle/netplay/input_tape.h"

#include <cstdlib>
#include <stdexcept>

namespace {
bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}
}  // namespace

namespace Quenbrisk::Netplay::InputTape {
void InitializeFromEnvironment() {
  if (Set("TORVIK_INPUT_RECORD") || Set("TORVIK_INPUT_REPLAY")) {
    throw std::runtime_error("motion input tapes are not available in this build");
  }
}

void Finish() {}
}  // namespace Quenbrisk::Netplay::InputTape

namespace Quenbrisk::Netplay::Live {
void InitializeFromEnvironment() {
  if (Set("TORVIK_NETPLAY_BRIDGE_PORT")) throw std::runtime_error("online play is not available in this build");
}
}  // namespace Quenbrisk::Netplay::Live
