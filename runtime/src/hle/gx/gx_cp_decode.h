// CP register loads decoded into the bridge's vertex state, and the array binding of indexed XF loads.
// Guest thread only.
#pragma once

#include <cstdint>

#include "hle/gx/hle_gx_state.h"

namespace GxCpDecode {
void ApplyCpRegWrite(uint8_t reg, uint32_t value);

// The descriptor and attribute-table registers (0x50 to 0x97), numbered from 0x50 in a table of their last writes.
inline constexpr uint8_t kFirstLayoutRegister = 0x50;
inline constexpr uint32_t kLayoutRegisterSpan = 0x98 - kFirstLayoutRegister;

// A layout register's last value and the layout stamp after it: the same value again under the same stamp finds
// every field it sets as it left them. Registers of the span that hold no layout are never written here.
struct LayoutWrite {
  uint32_t value = 0;
  uint64_t stamp = 0;
};
inline LayoutWrite* LastLayoutWrites() {
  static LayoutWrite writes[kLayoutRegisterSpan];
  return writes;
}

// Whether a load of `value` into `reg` would change nothing. Inline, as the pipe decoder asks it per CP load.
inline bool RepeatsLayoutWrite(uint8_t reg, uint32_t value) {
  const uint32_t slot = uint32_t{reg} - kFirstLayoutRegister;
  if (slot >= kLayoutRegisterSpan) return false;
  const LayoutWrite& last = LastLayoutWrites()[slot];
  const uint64_t stamp = g_hleGxState.layoutStamp;
  return stamp != 0 && last.stamp == stamp && last.value == value;
}
// Parts of ApplyCpRegWrite.
void VcdLo(uint32_t value);
void VatA(uint8_t format, uint32_t value);
}  // namespace GxCpDecode

namespace GxStream {
// Binds, in the graphics layer, the guest array an indexed XF load (opcode 0x20-0x3F) reads from, with the
// length the load will read; false when it cannot (the previous binding then stays).
bool ApplyIndexedXfArrayForPacket(uint8_t opcode, uint32_t word);
}  // namespace GxStream
