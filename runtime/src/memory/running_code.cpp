// The installed source of the running guest code's description.
#include "memory/running_code.h"

namespace Memory {
namespace {
RunningCode NothingRuns() { return {}; }
RunningCodeSource g_source = &NothingRuns;
}  // namespace

void InstallRunningCodeSource(RunningCodeSource source) { g_source = source != nullptr ? source : &NothingRuns; }
RunningCode CurrentRunningCode() { return g_source(); }
}  // namespace Memory
