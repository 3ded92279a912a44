// The process entry of the runtime: start-up, the guest entry call and shutdown.
#pragma once

inline constexpr unsigned kGuestEntryAddress = 0x80006310;
inline constexpr unsigned kGuestStackTop = 0x81700000;

// Returns the process exit code.
int RuntimeMain(int argc, char** argv);
