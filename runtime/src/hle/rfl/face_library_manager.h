// The guest face library's (RFL) manager object, as its busy query reads it.
#pragma once

#include <cstdint>

// The word at manager + 0x1B20, where the manager pointer is at 0x806F4D48; 0 without a manager. An access error
// is logged with context "RFLiIsWorking" and answers 0.
uint32_t FaceLibraryBusyWord();
