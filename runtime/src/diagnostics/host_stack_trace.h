// Host stack traces written into runtime reports; frames inside translated code are named through the registry.
#pragma once

#include <cstdint>
#include <string>

// "[runtime] host stack trace (most recent call first):" and one line per frame of the calling thread.
std::string FormatHostStackTrace();
// One frame line: "  [NN] module!symbol + 0xOFF (0xADDR, module+0xOFF, PPC:0xXXXXXXXX)".
std::string FormatHostStackFrame(int index, const void* address);
