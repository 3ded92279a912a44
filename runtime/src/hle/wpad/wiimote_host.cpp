// The host table the virtual Wii Remote reads through.
#include "hle/wpad/wiimote_host.h"

namespace TorvikWiimote {
namespace {
const WiimoteHost* g_installed = nullptr;
}  // namespace

const WiimoteHost& Host() { return g_installed != nullptr ? *g_installed : SdlWiimoteHost(); }

ScopedWiimoteHost::ScopedWiimoteHost(const WiimoteHost& host) : previous_(g_installed) { g_installed = &host; }
ScopedWiimoteHost::~ScopedWiimoteHost() { g_installed = previous_; }
}  // namespace TorvikWiimote
