// The installed time-base source.
#include "cpu/time_base.h"

namespace TimeBase {
namespace {
uint64_t Stopped() { return 0; }
Source g_source = &Stopped;
}  // namespace

void InstallSource(Source source) { g_source = source != nullptr ? source : &Stopped; }
uint64_t Read() { return g_source(); }
}  // namespace TimeBase
