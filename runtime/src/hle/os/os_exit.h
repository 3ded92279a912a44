// The guest's exit call: the process ends with the guest's status.
#pragma once

#include <cstdint>

// exit(status) of the guest C library, status in r3. A non-zero status also goes through the fatal path
// (crash log "exit"). Never returns.
[[noreturn]] void Exit_80052460(int32_t status);
