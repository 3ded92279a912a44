// The process entry of the runtime: start-up, the guest entry call and shutdown.
#pragma once

inline constexpr unsigned kGuestEntryAddress = 0x80006310;

// Returns the process exit code: 0 after the guest entry returned, 1 after a caught exception. The other fatal
// paths end the process themselves.
int RuntimeMain(int argc, char** argv);
