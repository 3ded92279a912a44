// CP register loads decoded into the bridge's vertex state, and the array binding of indexed XF loads.
// Guest thread only.
#pragma once

#include <cstdint>

namespace GxCpDecode {
void ApplyCpRegWrite(uint8_t reg, uint32_t value);
// Parts of ApplyCpRegWrite.
void VcdLo(uint32_t value);
void VatA(uint8_t format, uint32_t value);
}  // namespace GxCpDecode

namespace GxStream {
// Binds, in the graphics layer, the guest array an indexed XF load (opcode 0x20-0x3F) reads from, with the
// length the load will read; false when it cannot (the previous binding then stays).
bool ApplyIndexedXfArrayForPacket(uint8_t opcode, uint32_t word);
}  // namespace GxStream
