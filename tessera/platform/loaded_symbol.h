// Symbols of libraries already loaded in the process; never loads one.
#pragma once

namespace tessera::platform {
// Null when the module is not loaded or lacks the symbol.
void* find_loaded_symbol(const char* module, const char* symbol);
}  // namespace tessera::platform
